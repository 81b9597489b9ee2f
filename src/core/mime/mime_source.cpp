#include "core/mime/mime_source.h"

#include <algorithm>
#include <cstring>

namespace vexo {

namespace {

// The end of the line that starts at `pos` (the position of its "\n", or the end of the data).
qsizetype LineEnd(const QByteArray& s, qsizetype pos)
{
    const void* nl = std::memchr(s.constData() + pos, '\n', size_t(s.size() - pos));
    return nl ? static_cast<const char*>(nl) - s.constData() : s.size();
}

// The length of the line's content: without its "\r" before the "\n".
qsizetype ContentLength(const QByteArray& s, qsizetype pos, qsizetype end)
{
    if (end < s.size() && end > pos && s.at(end - 1) == '\r')
        return end - pos - 1;
    return end - pos;
}

}  // namespace

bool IsHeaderFieldLine(const char* line, qsizetype length)
{
    qsizetype i = 0;
    while (i < length) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c <= 32 || c == ':' || c == 127)
            break;
        ++i;
    }
    if (i == 0)
        return false;
    while (i < length && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    return i < length && line[i] == ':';
}

qsizetype HeaderFieldEnd(const QByteArray& s, qsizetype pos)
{
    if (pos < 0 || pos >= s.size())
        return pos;
    qsizetype end = LineEnd(s, pos);
    if (!IsHeaderFieldLine(s.constData() + pos, ContentLength(s, pos, end)))
        return pos;
    // Continuation lines start with a blank or a tab.
    while (end < s.size()) {
        const qsizetype next = end + 1;
        if (next >= s.size() || (s.at(next) != ' ' && s.at(next) != '\t'))
            break;
        end = LineEnd(s, next);
    }
    return end < s.size() ? end + 1 : end;
}

qint64 PreparedSource::toSource(qint64 offset) const
{
    qint64 delta = 0;  // bytes of the repaired copy minus bytes of the source, before the edit
    for (const Edit& e : edits) {
        const qint64 at = e.pos + delta;
        if (offset < at)
            break;
        if (offset < at + e.inserted)
            return -1;
        delta += e.inserted - e.removed;
    }
    return offset - delta;
}

QByteArray PreparedSource::sourceFrom(const char* repaired, qsizetype length) const
{
    QByteArray out;
    out.reserve(length);
    qsizetype from = 0;   // in the repaired bytes
    qint64 delta = 0;
    for (const Edit& e : edits) {
        const qsizetype at = qsizetype(e.pos + delta);
        if (at > length || at < from)
            break;
        out.append(repaired + from, at - from);
        out.append(e.removed, '\0');
        from = std::min(length, at + e.inserted);
        delta += e.inserted - e.removed;
    }
    out.append(repaired + from, length - from);
    return out;
}

PreparedSource PrepareMessageSource(const QByteArray& source)
{
    PreparedSource out;
    const qsizetype n = source.size();
    QList<qsizetype> nuls;
    qsizetype firstStray = -1;  // the first line that is no header line, with no header line after it
    qsizetype pos = 0;
    bool inField = false;
    while (pos < n) {
        const qsizetype end = LineEnd(source, pos);
        const qsizetype length = ContentLength(source, pos, end);
        if (length == 0)
            break;  // the blank line that ends the header
        const char* line = source.constData() + pos;
        if (IsHeaderFieldLine(line, length)) {
            firstStray = -1;
            inField = true;
        } else if (inField && (line[0] == ' ' || line[0] == '\t')) {
            // A continuation line.
        } else {
            if (firstStray < 0)
                firstStray = pos;
            inField = false;
        }
        for (const char* p = line; (p = static_cast<const char*>(std::memchr(p, '\0', size_t(line + length - p))));
             ++p)
            nuls.append(p - source.constData());
        pos = end + 1;
    }
    if (firstStray >= 0) {
        // Nothing from the stray line on is a header: its NULs are body bytes.
        while (!nuls.isEmpty() && nuls.last() >= firstStray)
            nuls.removeLast();
    }
    if (nuls.isEmpty() && firstStray < 0) {
        out.bytes = source;
        return out;
    }
    const qsizetype strayEnd = firstStray >= 0 ? LineEnd(source, firstStray) : -1;
    const QByteArray blank = strayEnd > firstStray && source.at(strayEnd - 1) == '\r' ? QByteArray("\r\n")
                                                                                    : QByteArray("\n");
    out.bytes.reserve(n + 2);
    qsizetype from = 0;
    for (qsizetype at : nuls) {
        out.bytes.append(source.constData() + from, at - from);
        out.edits.append({at, 1, 0});
        from = at + 1;
    }
    if (firstStray >= 0) {
        out.bytes.append(source.constData() + from, firstStray - from);
        out.bytes.append(blank);
        out.edits.append({firstStray, 0, blank.size()});
        from = firstStray;
    }
    out.bytes.append(source.constData() + from, n - from);
    return out;
}

}  // namespace vexo
