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

// The part's MIME type in lower case; "text/plain" when it has no Content-Type.
inline QByteArray MimeTypeOf(GMimeObject* obj)
{
    GMimeContentType* ct = g_mime_object_get_content_type(obj);
    if (!ct)
        return QByteArrayLiteral("text/plain");
    char* t = g_mime_content_type_get_mime_type(ct);
    QByteArray out = FromC(t).toLower();
    g_free(t);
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
