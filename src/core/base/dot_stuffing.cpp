#include "core/base/dot_stuffing.h"

namespace vexo {

namespace {

template <bool Add>
QByteArray Restuff(const QByteArray& text)
{
    QByteArray out;
    out.reserve(Add ? text.size() + text.size() / 64 + 1 : text.size());
    const char* p = text.constData();
    const qsizetype n = text.size();
    bool lineStart = true;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = p[i];
        if (lineStart && c == '.') {
            if (Add)
                out.append("..", 2);
            // Removing: the first dot is dropped.
            lineStart = false;
            continue;
        }
        out.append(c);
        lineStart = c == '\n' || (c == '\r' && !(i + 1 < n && p[i + 1] == '\n'));
    }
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
