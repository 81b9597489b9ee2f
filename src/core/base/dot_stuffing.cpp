#include "core/base/dot_stuffing.h"

#include <cstring>

namespace vexo {

namespace {

// A dot is stuffed when it starts a line (at the beginning, after LF), or when it follows a lone
// CR and another dot follows it. Add puts one more dot in front of it, Remove drops it. Only the
// dots are looked at; the bytes between them are copied as whole runs.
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
        const bool lineStart = dot == 0 || p[dot - 1] == '\n';
        const bool afterLoneCr = dot > 0 && p[dot - 1] == '\r' && dot + 1 < n && p[dot + 1] == '.';
        if (!lineStart && !afterLoneCr)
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

QByteArray StoredFormFromServer(const QByteArray& serverText)
{
    static const QByteArray kPair("\r..");
    qsizetype hit = serverText.indexOf(kPair);
    if (hit < 0)
        return serverText;
    QByteArray out;
    out.reserve(serverText.size() + 16);
    qsizetype runStart = 0;
    while (hit >= 0) {
        out.append(serverText.constData() + runStart, hit + 1 - runStart);  // up to the CR
        out.append('.');
        runStart = hit + 1;
        hit = serverText.indexOf(kPair, hit + 3);
    }
    out.append(serverText.constData() + runStart, serverText.size() - runStart);
    return out;
}

}  // namespace vexo
