#include "core/base/dot_stuffing.h"

#include <cstring>

namespace vexo {

namespace {

// A dot that starts a line is doubled (Add) or its first dot dropped (Remove). A line starts at
// the beginning and after LF or a CR (a CR before LF does not start one, but then the dot follows
// the LF). Only the dots are looked at; the bytes between them are copied as whole runs.
template <bool Add>
QByteArray Restuff(const QByteArray& text)
{
    const char* p = text.constData();
    const qsizetype n = text.size();
    QByteArray out;
    out.reserve(Add ? n + n / 64 + 1 : n);
    qsizetype runStart = 0;
    qsizetype i = 0;
    while (i < n) {
        const void* hit = std::memchr(p + i, '.', size_t(n - i));
        if (!hit)
            break;
        const qsizetype dot = static_cast<const char*>(hit) - p;
        i = dot + 1;
        if (dot > 0 && p[dot - 1] != '\n' && p[dot - 1] != '\r')
            continue;
        out.append(p + runStart, dot - runStart);
        if (Add) {
            out.append('.');
            runStart = dot;  // the run goes on with this dot
        } else {
            runStart = dot + 1;  // the first dot is dropped
        }
    }
    out.append(p + runStart, n - runStart);
    return out;
}

}  // namespace

QByteArray AddDotStuffing(const QByteArray& text)
{
    return Restuff<true>(text);
}

QByteArray RemoveDotStuffing(const QByteArray& text)
{
    return Restuff<false>(text);
}

}  // namespace vexo
