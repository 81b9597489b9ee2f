#include "core/base/dot_stuffing.h"

#include <cstring>

namespace vexo {

namespace {

// A dot that is stuffed (see below).
bool IsLineDot(const char* p, qsizetype n, qsizetype i)
{
    return p[i] == '.' && (i == 0 || p[i - 1] == '\n' || (p[i - 1] == '\r' && i + 1 < n && p[i + 1] == '.'));
}

// The first stuffed dot at or after `from`, else `n`. A text has dots in most of its sentences
// but few after a line end, so 16 bytes are looked at in one go for a dot after a CR or an LF.
qsizetype NextLineDot(const char* p, qsizetype n, qsizetype from)
{
    typedef signed char Bytes16 __attribute__((vector_size(16)));
    typedef quint64 Words16 __attribute__((vector_size(16)));
    qsizetype i = from;
    if (i == 0) {
        if (n > 0 && IsLineDot(p, n, 0))
            return 0;
        i = 1;
    }
    for (; i + 16 <= n; i += 16) {
        Bytes16 w, before;
        std::memcpy(&w, p + i, 16);
        std::memcpy(&before, p + i - 1, 16);
        const Words16 hit = Words16((w == '.') & ((before == '\n') | (before == '\r')));
        if (hit[0] | hit[1])
            for (qsizetype j = i; j < i + 16; ++j)
                if (IsLineDot(p, n, j))
                    return j;
    }
    for (; i < n; ++i)
        if (IsLineDot(p, n, i))
            return i;
    return n;
}

// A dot is stuffed when it starts a line (at the beginning, after LF), or when it follows a lone
// CR and another dot follows it. Add puts one more dot in front of it, Remove drops it; the bytes
// between such dots are copied as whole runs. A text without such a dot is returned as it is
// (shared, not copied).
template <bool Add>
QByteArray Restuff(const QByteArray& text)
{
    const char* p = text.constData();
    const qsizetype n = text.size();
    QByteArray out;
    bool changed = false;
    qsizetype runStart = 0;
    qsizetype i = 0;
    while (i < n) {
        const qsizetype dot = NextLineDot(p, n, i);
        if (dot >= n)
            break;
        i = dot + 1;
        if (!changed) {
            out.reserve(Add ? n + n / 64 + 1 : n);
            changed = true;
        }
        out.append(p + runStart, dot - runStart);
        if (Add) {
            out.append('.');
            runStart = dot;  // the run goes on with this dot
        } else {
            runStart = dot + 1;  // the first dot is dropped
        }
    }
    if (!changed)
        return text;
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
