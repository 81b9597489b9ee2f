/*
 * Compares, splits, joins and normalises texts for the other subsystems. LowerAscii is the base of
 * the case-insensitive routines: comparison, duplicate removal, substring search and spam words
 * all go through it, so they agree on what counts as the same letter. NormalizeSpamWord works in
 * stages: lower-casing, then dropping separators and mapping ASCII look-alikes, then mapping
 * accented letters either as UTF-8 or as single bytes. The routines share no state.
 */
#include "core/base/text_routines.h"

#include <QStringDecoder>

namespace vexo {

QByteArray LowerAscii(const QByteArray& text)
{
    QByteArray out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

bool EqualsIgnoreCase(const QByteArray& a, const QByteArray& b)
{
    // Lower-casing keeps the length, so texts of different sizes cannot match and need no copies.
    if (a.size() != b.size())
        return false;
    return LowerAscii(a) == LowerAscii(b);
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

QByteArray WideTextToUTF8(const QString& text)
{
    QByteArray out;
    // CR LF has to be replaced before the lone CR, or one break would count as two. "a\r\nb\rc"
    // becomes three lines; an empty text gives no line at all.
    const QString normalized = QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n"))
                                   .replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = normalized.split(QLatin1Char('\n'));
    // A final line break ends the last line; it does not start an empty one.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (const QString& line : lines) {
        out.append(line.toUtf8());
        out.append("\r\n");
    }
    return out;
}

void RemoveDuplicates(QList<QByteArray>& list)
{
    QList<QByteArray> seen;
    QList<QByteArray> kept;
    kept.reserve(list.size());
    for (const QByteArray& entry : list) {
        // The lower-cased key serves only for the comparison; the kept entry retains its own
        // spelling. The search through the seen keys is linear, so the time grows with the square
        // of the list.
        const QByteArray key = LowerAscii(entry);
        if (seen.contains(key))
            continue;
        seen.append(key);
        kept.append(entry);
    }
    list = kept;
}

QByteArray JoinWithSemicolons(const QList<QByteArray>& list)
{
    QByteArray out;
    for (const QByteArray& entry : list) {
        out.append(entry);
        out.append("; ");
    }
    return out;
}

QByteArray DeleteChar(const QByteArray& text, char c)
{
    QByteArray out = text;
    out.replace(QByteArray(1, c), QByteArray());
    return out;
}

bool ContainsText(const QByteArray& needle, const QByteArray& text)
{
    if (needle.isEmpty())
        return true;
    return LowerAscii(text).contains(LowerAscii(needle));
}

namespace {

bool IsSpamSeparator(char c)
{
    return c == ' ' || c == '.' || c == ',' || c == '_' || c == '-' || c == '*' || c == '\'';
}

char MapAsciiLookAlike(char c)
{
    switch (c) {
    case '0': return 'o';
    case '@': return 'a';
    case '4': return 'a';
    case '$': return 's';
    case '1': return 'i';
    case '|': return 'i';
    default: return c;
    }
}

// Windows-1252 bytes of the small accented letters and the euro sign.
char MapAnsiLookAlike(unsigned char c)
{
    switch (c) {
    case 0x80: return 'e';
    case 0xE0: case 0xE1: case 0xE2: return 'a';
    case 0xEC: case 0xED: case 0xEE: return 'i';
    case 0xE8: case 0xE9: case 0xEA: return 'e';
    default: return char(c);
    }
}

bool IsValidUtf8(const QByteArray& text)
{
    bool hasHigh = false;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) {
            hasHigh = true;
            break;
        }
    // Pure ASCII answers false as well. That does no harm in NormalizeSpamWord, because the
    // single-byte mapping changes nothing below 0x80.
    if (!hasHigh)
        return false;
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a next
    // call.
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Storing the result in a QString is what runs the decoder; hasError() tells nothing about the
    // text before that.
    const QString s = dec.decode(text);
    return !dec.hasError();
}

}  // namespace

QByteArray NormalizeSpamWord(const QByteArray& word)
{
    QByteArray s = LowerAscii(word);
    // A single character is not mapped or dropped, so "$" stays "$" and "-" does not turn into an
    // empty word.
    if (s.size() <= 1)
        return s;
    // "C-a_$.H" is "c-a_$.h" by now and becomes "cash" here.
    QByteArray stripped;
    stripped.reserve(s.size());
    for (char c : s)
        if (!IsSpamSeparator(c))
            stripped.append(MapAsciiLookAlike(c));

    QByteArray out;
    out.reserve(stripped.size());
    if (IsValidUtf8(stripped)) {
        // á à â ì í î ê è é as C3 xx, the euro sign as E2 82 AC.
        for (qsizetype i = 0; i < stripped.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(stripped[i]);
            if (c == 0xC3 && i + 1 < stripped.size()) {
                const unsigned char t = static_cast<unsigned char>(stripped[i + 1]);
                // C3 followed by 80 to BF encodes U+00C0 to U+00FF, so this rebuilds the
                // Windows-1252 byte: C3 A9 gives 0xC0 | 0x29 = 0xE9, which maps to 'e'.
                const char mapped = MapAnsiLookAlike(0xC0 | (t & 0x3F));
                // A letter without a mapping, such as C3 A4, falls through and has its two bytes
                // copied in two passes. Second bytes below A0 are capitals or signs and stay too.
                if (t >= 0xA0 && t <= 0xAF && mapped != char(0xC0 | (t & 0x3F))) {
                    out.append(mapped);
                    ++i;
                    continue;
                }
            } else if (c == 0xE2 && i + 2 < stripped.size()
                       && static_cast<unsigned char>(stripped[i + 1]) == 0x82
                       && static_cast<unsigned char>(stripped[i + 2]) == 0xAC) {
                out.append('e');
                i += 2;
                continue;
            }
            out.append(char(c));
        }
    } else {
        for (char c : stripped)
            out.append(MapAnsiLookAlike(static_cast<unsigned char>(c)));
    }
    return out;
}

}  // namespace vexo
