#pragma once
// The GMime plumbing every GMime user here shares: the library's one-time set-up, an owner for a
// GObject reference and the readers of a part's type and file name.
//
// GLib names a struct member "signals", which Qt defines as a keyword: include this header before
// any Qt header; where a Qt header came first, Qt's macro is dropped before GLib is read.
#ifdef signals
#undef signals
#endif
#include <gmime/gmime.h>

#include <QByteArray>
#include <QString>
#include <cstring>
#include <mutex>

namespace vexo {

// Sets GMime up once for the whole program; every entry into GMime calls this first.
inline void EnsureGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// Owns one GObject reference.
template <typename T>
class GRef {
public:
    GRef() = default;
    explicit GRef(T* p) : p_(p) {}
    ~GRef() { reset(); }
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
    GRef(GRef&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    GRef& operator=(GRef&& o) noexcept
    {
        if (this != &o) {
            reset();
            p_ = o.p_;
            o.p_ = nullptr;
        }
        return *this;
    }
    void reset(T* p = nullptr)
    {
        if (p_)
            g_object_unref(p_);
        p_ = p;
    }
    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// A C string from GMime as bytes; null gives an empty array.
inline QByteArray FromC(const char* s)
{
    return s ? QByteArray(s) : QByteArray();
}

// The value of the object's own Content-Type header as written; empty when it has none.
inline QByteArray RawContentTypeValue(GMimeObject* obj)
{
    GMimeHeaderList* list = g_mime_object_get_header_list(obj);
    GMimeHeader* h = list ? g_mime_header_list_get_header(list, "Content-Type") : nullptr;
    return h ? FromC(g_mime_header_get_raw_value(h)) : QByteArray();
}

// True when a Content-Type value begins with "type/subtype" (RFC 2045 tokens, blanks and
// comments before the type allowed).
inline bool ReadsAsContentType(const QByteArray& value)
{
    auto isToken = [](char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return u > 32 && u < 127 && !std::strchr("()<>@,;:\\\"/[]?=", c);
    };
    qsizetype i = 0;
    const qsizetype n = value.size();
    for (;;) {
        while (i < n && (value[i] == ' ' || value[i] == '\t' || value[i] == '\r' || value[i] == '\n'))
            ++i;
        if (i >= n || value[i] != '(')
            break;
        const qsizetype close = value.indexOf(')', i);
        if (close < 0)
            return false;
        i = close + 1;
    }
    const qsizetype typeStart = i;
    while (i < n && isToken(value[i]))
        ++i;
    if (i == typeStart)
        return false;
    while (i < n && (value[i] == ' ' || value[i] == '\t'))
        ++i;
    if (i >= n || value[i] != '/')
        return false;
    ++i;
    while (i < n && (value[i] == ' ' || value[i] == '\t'))
        ++i;
    return i < n && isToken(value[i]);
}

// A Content-Type header that does not read as "type/subtype": the part is text/plain (RFC 2045
// section 5.2), with the charset the header names.
inline bool HasUnreadableContentType(GMimeObject* obj)
{
    const QByteArray value = RawContentTypeValue(obj);
    return !value.trimmed().isEmpty() && !ReadsAsContentType(value);
}

// The part's MIME type in lower case; "text/plain" when it has no Content-Type or one that does
// not read as a type.
inline QByteArray MimeTypeOf(GMimeObject* obj)
{
    GMimeContentType* ct = g_mime_object_get_content_type(obj);
    if (!ct || HasUnreadableContentType(obj))
        return QByteArrayLiteral("text/plain");
    char* t = g_mime_content_type_get_mime_type(ct);
    QByteArray out = FromC(t).toLower();
    g_free(t);
    return out;
}

// The part's charset parameter as written; of an unreadable Content-Type, the charset among the
// parameters after its first ";".
inline QByteArray CharsetOf(GMimeObject* obj)
{
    if (!HasUnreadableContentType(obj))
        return FromC(g_mime_object_get_content_type_parameter(obj, "charset"));
    const QByteArray value = RawContentTypeValue(obj);
    const qsizetype semi = value.indexOf(';');
    if (semi < 0)
        return QByteArray();
    GMimeParamList* params = g_mime_param_list_parse(nullptr, value.mid(semi + 1).constData());
    if (!params)
        return QByteArray();
    GMimeParam* charset = g_mime_param_list_get_parameter(params, "charset");
    const QByteArray out = charset ? FromC(g_mime_param_get_value(charset)).trimmed() : QByteArray();
    g_object_unref(params);
    return out;
}

// The part's file name: the filename parameter of its disposition, else the name parameter of its
// type (decoded from UTF-8); empty when it names none.
inline QString PartFileName(GMimeObject* obj)
{
    const char* name = nullptr;
    if (GMIME_IS_PART(obj))
        name = g_mime_part_get_filename(GMIME_PART(obj));
    if (!name)
        name = g_mime_object_get_content_disposition_parameter(obj, "filename");
    if (!name)
        name = g_mime_object_get_content_type_parameter(obj, "name");
    return name ? QString::fromUtf8(name) : QString();
}

}  // namespace vexo
