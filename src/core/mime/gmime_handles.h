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

// True when a Content-Type value (as written, may be null) begins with "type/subtype": RFC 2045
// tokens, blanks and comments before the type allowed.
inline bool ReadsAsContentType(const char* value)
{
    if (!value)
        return false;
    auto isToken = [](char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return u > 32 && u < 127 && !std::strchr("()<>@,;:\\\"/[]?=", c);
    };
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    const char* p = value;
    for (;;) {
        while (isBlank(*p))
            ++p;
        if (*p != '(')
            break;
        p = std::strchr(p, ')');
        if (!p)
            return false;
        ++p;
    }
    const char* type = p;
    while (isToken(*p))
        ++p;
    if (p == type)
        return false;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p != '/')
        return false;
    ++p;
    while (*p == ' ' || *p == '\t')
        ++p;
    return isToken(*p);
}

struct ContentTypeInfo {
    QByteArray mimeType;  // lower case, without parameters
    QByteArray charset;   // the charset parameter as written
};

// The part's MIME type and charset: "text/plain" when it has no Content-Type. A Content-Type
// header that does not read as "type/subtype" makes the part text/plain (RFC 2045 section 5.2),
// with the charset among the parameters after its first ";".
// The value of the part's own Content-Type header as written; null when it has none.
inline const char* RawContentTypeValue(GMimeObject* obj)
{
    GMimeHeaderList* list = g_mime_object_get_header_list(obj);
    GMimeHeader* header = list ? g_mime_header_list_get_header(list, "Content-Type") : nullptr;
    return header ? g_mime_header_get_raw_value(header) : nullptr;
}

// True when the part has a Content-Type header that does not read as "type/subtype".
inline bool HasUnreadableContentType(GMimeObject* obj)
{
    const char* raw = RawContentTypeValue(obj);
    bool blank = true;
    for (const char* p = raw; p && *p && blank; ++p)
        blank = *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n';
    return !blank && !ReadsAsContentType(raw);
}

inline ContentTypeInfo ContentTypeOf(GMimeObject* obj)
{
    ContentTypeInfo out;
    if (HasUnreadableContentType(obj)) {
        const char* raw = RawContentTypeValue(obj);
        out.mimeType = QByteArrayLiteral("text/plain");
        if (const char* semi = std::strchr(raw, ';')) {
            if (GMimeParamList* params = g_mime_param_list_parse(nullptr, semi + 1)) {
                if (GMimeParam* charset = g_mime_param_list_get_parameter(params, "charset"))
                    out.charset = FromC(g_mime_param_get_value(charset)).trimmed();
                g_object_unref(params);
            }
        }
        return out;
    }
    GMimeContentType* ct = g_mime_object_get_content_type(obj);
    if (!ct) {
        out.mimeType = QByteArrayLiteral("text/plain");
        return out;
    }
    char* t = g_mime_content_type_get_mime_type(ct);
    out.mimeType = FromC(t).toLower();
    g_free(t);
    out.charset = FromC(g_mime_content_type_get_parameter(ct, "charset"));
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
