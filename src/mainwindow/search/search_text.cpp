#include "mainwindow/search/search_text.h"

#include "core/base/dot_stuffing.h"
#include "core/base/linefile.h"
#include "core/base/text_routines.h"
#include "core/charset/charset.h"
#include "core/render/render.h"

#include <QByteArrayView>

#include <algorithm>
#include <cstring>

namespace vexo {

QList<QByteArray> SplitSearchWords(const QString& query)
{
    QList<QByteArray> words;
    for (const QString& w : query.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        words.append(w.toLower().toUtf8());
    return words;
}

namespace {

bool IsAscii(const char* p, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i)
        if (uchar(p[i]) >= 0x80)
            return false;
    return true;
}

char LowerAsciiChar(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}

}  // namespace

QString FieldText(const QByteArray& field)
{
    if (QByteArrayView(field).isValidUtf8())
        return QString::fromUtf8(field);
    return AnsiToUnicode(field);
}

QByteArray LowerField(const QByteArray& field)
{
    if (IsAscii(field.constData(), field.size()))
        return LowerAscii(field);
    return FieldText(field).toLower().toUtf8();
}

WordMatch::WordMatch(const QList<QByteArray>& words) : words_(words), found_(size_t(words.size()), 0)
{
    for (const QByteArray& w : words)
        for (char c : w)
            if (uchar(c) < 0x20)
                control_ = true;
}

void WordMatch::reset()
{
    std::fill(found_.begin(), found_.end(), 0);
    left_ = -1;
}

void WordMatch::restore(const std::vector<char>& found)
{
    found_ = found;
    found_.resize(size_t(words_.size()), 0);
    left_ = int(std::count(found_.begin(), found_.end(), 0));
}

bool WordMatch::matchIn(const char* text, qsizetype length)
{
    if (left_ < 0)
        left_ = int(words_.size());
    for (qsizetype i = 0; i < words_.size() && left_ > 0; ++i) {
        if (found_[size_t(i)])
            continue;
        const QByteArray& w = words_[i];
        if (memmem(text, size_t(length), w.constData(), size_t(w.size())) != nullptr) {
            found_[size_t(i)] = 1;
            --left_;
        }
    }
    return allFound();
}

namespace {

// Charsets under which a text of ASCII letters, digits, marks, blanks, tabs and line ends
// decodes to those very characters. Names outside the charset table decode as ANSI, which
// qualifies; the table's EBCDIC, DOS, Arabic, Japanese and escape-based charsets do not.
bool DecodesAsciiAsItself(const QByteArray& charset)
{
    if (!IsTableCharset(charset))
        return true;
    const QByteArray c = charset.toLower();
    if (c == "utf-8" || c == "koi8-r" || c == "windows-874" || c.startsWith("iso-8859-"))
        return true;
    if (c.startsWith("windows-125") && c.size() == 12)
        return true;
    return false;
}

struct SimpleHeader {
    QByteArray contentType;        // unfolded value, empty when absent
    QByteArray transferEncoding;   // unfolded value, empty when absent
    bool hasContentType = false;
    bool hasTransferEncoding = false;
    bool hasDisposition = false;
};

bool IsFieldNameChar(char c)
{
    return c > 32 && c < 127 && c != ':';
}

// Reads the header block of `s`: every line a "Name: value" field or a folded continuation, the
// block ended by an empty line. Sets `bodyStart`. False for anything out of the ordinary.
bool ReadSimpleHeader(QByteArrayView s, SimpleHeader& h, qsizetype& bodyStart)
{
    QByteArray* current = nullptr;  // the field being unfolded, when it is one we read
    bool inField = false;
    qsizetype pos = 0;
    while (pos < s.size()) {
        const qsizetype lf = s.indexOf('\n', pos);
        if (lf < 0)
            return false;  // no end of the header block
        qsizetype end = lf;
        if (end > pos && s[end - 1] == '\r')
            --end;
        const QByteArrayView line = s.sliced(pos, end - pos);
        pos = lf + 1;
        if (line.isEmpty()) {
            bodyStart = pos;
            return true;
        }
        for (char c : line)
            if (uchar(c) >= 0x80 || c == '\r' || c == '\0')
                return false;
        if (line[0] == ' ' || line[0] == '\t') {
            if (!inField)
                return false;
            if (current)
                current->append(line.data(), line.size());
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return false;
        for (qsizetype i = 0; i < colon; ++i)
            if (!IsFieldNameChar(line[i]))
                return false;
        inField = true;
        current = nullptr;
        auto named = [&](const char* name) {
            return colon == qsizetype(std::strlen(name)) && qstrnicmp(line.data(), name, uint(colon)) == 0;
        };
        bool* seen = nullptr;
        if (named("content-type")) {
            seen = &h.hasContentType;
            current = &h.contentType;
        } else if (named("content-transfer-encoding")) {
            seen = &h.hasTransferEncoding;
            current = &h.transferEncoding;
        } else if (named("content-disposition")) {
            seen = &h.hasDisposition;
        }
        if (seen) {
            if (*seen)
                return false;  // a field given twice
            *seen = true;
        }
        if (current)
            current->append(line.data() + colon + 1, line.size() - colon - 1);
    }
    return false;
}

// A Content-Type value of the kind whose text is its body's bytes: text/plain or text/html,
// plain parameters only (no file name, no encoded or continued parameters, no comments).
bool ReadSimpleContentType(const QByteArray& value, QByteArray& charset)
{
    if (value.contains('(') || value.contains('\\'))
        return false;
    QList<QByteArray> items;
    QByteArray item;
    bool quoted = false;
    for (char c : value) {
        if (c == '"')
            quoted = !quoted;
        if (c == ';' && !quoted) {
            items.append(item);
            item.clear();
        } else {
            item.append(c);
        }
    }
    if (quoted)
        return false;
    items.append(item);
    const QByteArray type = items.takeFirst().trimmed().toLower();
    if (type != "text/plain" && type != "text/html")
        return false;
    bool haveCharset = false;
    for (const QByteArray& raw : items) {
        const QByteArray p = raw.trimmed();
        if (p.isEmpty())
            continue;
        const qsizetype eq = p.indexOf('=');
        if (eq <= 0)
            return false;
        const QByteArray name = p.first(eq).trimmed().toLower();
        QByteArray v = p.sliced(eq + 1).trimmed();
        if (name.contains('*') || name == "name" || name == "filename")
            return false;
        if (name != "charset")
            continue;
        if (haveCharset)
            return false;
        haveCharset = true;
        if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
            v = v.sliced(1, v.size() - 2);
        for (char c : v)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
                  || c == '_' || c == '.' || c == ':'))
                return false;
        charset = v.toLower();
    }
    return true;
}

}  // namespace

namespace {

// One byte of a simple text: false for one that is not printable ASCII, a tab or a line end (a
// CR only before an LF).
bool LowerSimpleByte(const char* p, qsizetype i, qsizetype n, char* q)
{
    const char c = p[i];
    if (uchar(c) >= 0x7F || (uchar(c) < 0x20 && c != '\t' && c != '\n' && c != '\r'))
        return false;
    if (c == '\r' && (i + 1 >= n || p[i + 1] != '\n'))
        return false;
    q[i] = LowerAsciiChar(c);
    return true;
}

typedef signed char Bytes16 __attribute__((vector_size(16)));
typedef quint64 Words16 __attribute__((vector_size(16)));

// Copies `n` bytes lower-cased, 16 at a time (each block's next byte read along, since a CR must
// be followed by an LF), the last bytes one by one; the blocks' odd bytes are gathered and looked
// at once at the end.
bool LowerSimpleText(const char* p, char* q, qsizetype n)
{
    qsizetype i = 0;
    Bytes16 odd = {};
    for (; i + 16 < n; i += 16) {
        Bytes16 w, next;
        std::memcpy(&w, p + i, 16);
        std::memcpy(&next, p + i + 1, 16);
        // Signed bytes: 0x80 and above are negative, so above 0x1F leaves 0x20 .. 0x7F.
        const Bytes16 printable = (w > 0x1F) & (w != 0x7F);
        const Bytes16 lineEnd = (w == '\t') | (w == '\n') | ((w == '\r') & (next == '\n'));
        odd |= ~(printable | lineEnd);
        w |= ((w >= 'A') & (w <= 'Z')) & 0x20;
        std::memcpy(q + i, &w, 16);
    }
    const Words16 any = Words16(odd);
    if (any[0] | any[1])
        return false;
    for (; i < n; ++i)
        if (!LowerSimpleByte(p, i, n, q))
            return false;
    return true;
}

}  // namespace

bool MatchSimpleMailBytes(const QByteArray& light, WordMatch& match)
{
    // A word with a control character (a tab) is left to the decoders, which may change such
    // characters.
    if (match.hasControlCharacter())
        return false;
    SimpleHeader h;
    qsizetype bodyStart = 0;
    if (!ReadSimpleHeader(QByteArrayView(light), h, bodyStart) || h.hasDisposition)
        return false;
    QByteArray charset;
    if (h.hasContentType && !ReadSimpleContentType(h.contentType, charset))
        return false;
    if (h.hasTransferEncoding) {
        const QByteArray cte = h.transferEncoding.trimmed().toLower();
        if (cte != "7bit" && cte != "8bit" && cte != "binary")
            return false;
    }
    if (!DecodesAsciiAsItself(charset))
        return false;

    // The body: printable ASCII, tabs and line ends only; lower-cased for the comparison.
    const qsizetype n = light.size() - bodyStart;
    thread_local QByteArray lowered;
    lowered.resize(n);
    if (!LowerSimpleText(light.constData() + bodyStart, lowered.data(), n))
        return false;
    match.matchIn(lowered.constData(), n);
    return true;
}

namespace {

bool MatchDecoded(const QByteArray& light, WordMatch& match)
{
    return match.matchIn(GetMailSearchText(light).toLower().toUtf8());
}

}  // namespace

bool MatchMailTextDecoded(const QByteArray& storedLight, WordMatch& match)
{
    return MatchDecoded(RemoveDotStuffing(storedLight), match);
}

bool MatchMailText(const QByteArray& storedLight, WordMatch& match)
{
    const QByteArray light = RemoveDotStuffing(storedLight);
    if (MatchSimpleMailBytes(light, match))
        return match.allFound();
    return MatchDecoded(light, match);
}

}  // namespace vexo
