#include "core/charset/charset.h"

#include "core/base/text_routines.h"

#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>

#include <array>
#include <mutex>

namespace vexo {

namespace {

struct CharsetRow {
    const char* name;     // the table's name (lower case)
    const char* icuName;  // the converter that implements it
    int codePage;         // the Windows code page it stands for
};

// The table in its own order. The single-byte and Japanese conversions are ICU's converters of
// the code page the name stands for; "shift_jis" means the Windows variant (code page 932) and
// "windows-708" the Arabic ASMO 708 converter.
const CharsetRow kRows[] = {
    {"utf-8", "UTF-8", 65001},
    {"iso-8859-1", "ISO-8859-1", 28591},
    {"iso-8859-2", "ISO-8859-2", 28592},
    {"iso-8859-3", "ISO-8859-3", 28593},
    {"iso-8859-4", "ISO-8859-4", 28594},
    {"iso-8859-5", "ISO-8859-5", 28595},
    {"iso-8859-6", "ISO-8859-6", 28596},
    {"iso-8859-7", "ISO-8859-7", 28597},
    {"iso-8859-8", "ISO-8859-8", 28598},
    {"iso-8859-9", "ISO-8859-9", 28599},
    {"iso-8859-10", "ISO-8859-10", 28600},
    {"iso-8859-13", "ISO-8859-13", 28603},
    {"iso-8859-14", "ISO-8859-14", 28604},
    {"iso-8859-15", "ISO-8859-15", 28605},
    {"koi8-r", "KOI8-R", 20866},
    {"iso-2022-jp", "ISO-2022-JP", 50220},
    {"shift_jis", "windows-31j", 932},
    {"windows-1026", "ibm-1026", 1026},
    {"windows-1047", "ibm-1047", 1047},
    {"windows-1140", "ibm-1140", 1140},
    {"windows-1141", "ibm-1141", 1141},
    {"windows-1142", "ibm-1142", 1142},
    {"windows-1143", "ibm-1143", 1143},
    {"windows-1144", "ibm-1144", 1144},
    {"windows-1145", "ibm-1145", 1145},
    {"windows-1146", "ibm-1146", 1146},
    {"windows-1147", "ibm-1147", 1147},
    {"windows-1148", "ibm-1148", 1148},
    {"windows-1149", "ibm-1149", 1149},
    {"windows-1250", "windows-1250", 1250},
    {"windows-1251", "windows-1251", 1251},
    {"windows-1252", "windows-1252", 1252},
    {"windows-1253", "windows-1253", 1253},
    {"windows-1254", "windows-1254", 1254},
    {"windows-1255", "windows-1255", 1255},
    {"windows-1256", "windows-1256", 1256},
    {"windows-1257", "windows-1257", 1257},
    {"windows-1258", "windows-1258", 1258},
    {"windows-37", "ibm-37", 37},
    {"windows-437", "ibm-437", 437},
    {"windows-500", "ibm-500", 500},
    {"windows-708", "ASMO-708", 708},
    {"windows-737", "ibm-737", 737},
    {"windows-775", "ibm-775", 775},
    {"windows-850", "ibm-850", 850},
    {"windows-852", "ibm-852", 852},
    {"windows-855", "ibm-855", 855},
    {"windows-857", "ibm-857", 857},
    {"windows-858", "ibm-858", 858},
    {"windows-861", "ibm-861", 861},
    {"windows-862", "ibm-862", 862},
    {"windows-863", "ibm-863", 863},
    {"windows-864", "ibm-864", 864},
    {"windows-865", "ibm-865", 865},
    {"windows-866", "ibm-866", 866},
    {"windows-869", "ibm-869", 869},
    {"windows-870", "ibm-870", 870},
    {"windows-874", "windows-874", 874},
    {"windows-875", "ibm-875", 875},
};

const CharsetRow* FindRow(const QByteArray& charset)
{
    static const QHash<QByteArray, const CharsetRow*> byName = [] {
        QHash<QByteArray, const CharsetRow*> h;
        for (const CharsetRow& r : kRows)
            h.insert(QByteArray(r.name), &r);
        return h;
    }();
    return byName.value(LowerAscii(charset), nullptr);
}

bool IsSingleByte(const CharsetRow& row)
{
    return row.codePage != 65001 && row.codePage != 50220 && row.codePage != 932
        && row.codePage != 28591;
}

bool IsDosCodePage(int cp)
{
    return cp >= 437 && cp <= 869;
}

// A single-byte code page as a table of 256 characters, read from ICU once. ICU's IBM tables of
// the DOS code pages differ from the Windows code pages in a few places; those bytes are set to
// the Windows mapping: 1A, 1C and 7F are the control characters of the same value (ICU rotates
// them), E6 is the micro sign in the Latin DOS pages, 852's AA is the not sign and 1026's 9A the
// feminine ordinal.
using ByteTable = std::array<char16_t, 256>;

const ByteTable& SingleByteTable(const CharsetRow& row)
{
    static std::array<ByteTable, std::size(kRows)> tables;
    static std::array<std::once_flag, std::size(kRows)> once;
    const size_t i = size_t(&row - kRows);
    std::call_once(once[i], [&row, i] {
        ByteTable& t = tables[i];
        QStringDecoder dec(row.icuName, QStringConverter::Flag::Stateless);
        for (int b = 0; b < 256; ++b) {
            const char c = char(b);
            const QString s = dec.isValid() ? dec.decode(QByteArray(&c, 1)) : QString();
            t[b] = s.size() == 1 ? char16_t(s.at(0).unicode()) : char16_t(0xFFFD);
        }
        const int cp = row.codePage;
        if (IsDosCodePage(cp)) {
            t[0x1A] = 0x1A;
            t[0x1C] = 0x1C;
            t[0x7F] = 0x7F;
        }
        if (cp == 437 || cp == 861 || cp == 862 || cp == 863 || cp == 865)
            t[0xE6] = 0x00B5;
        if (cp == 852)
            t[0xAA] = 0x00AC;
        if (cp == 1026)
            t[0x9A] = 0x00AA;
    });
    return tables[i];
}

// Converts with a row's converter. UTF-8 is decoded strictly: invalid input gives an empty text,
// as the table wants (the caller then falls back to ANSI).
QString Convert(const QByteArray& bytes, const CharsetRow& row)
{
    if (bytes.isEmpty())
        return QString();
    if (row.codePage == 65001) {
        QStringDecoder dec(QStringDecoder::Utf8,
                           QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
        QString s = dec.decode(bytes);
        if (dec.hasError())
            return QString();
        return s;
    }
    if (row.codePage == 28591)
        return QString::fromLatin1(bytes);
    if (IsSingleByte(row)) {
        const ByteTable& t = SingleByteTable(row);
        QString s(bytes.size(), Qt::Uninitialized);
        QChar* out = s.data();
        for (qsizetype i = 0; i < bytes.size(); ++i)
            out[i] = QChar(t[static_cast<unsigned char>(bytes[i])]);
        return s;
    }
    QStringDecoder dec(row.icuName,
                       QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    if (!dec.isValid())
        return QString();
    return dec.decode(bytes);
}

// The conversion of a table charset, or false when the name is not in the table or the
// conversion gives nothing.
bool TryDecode(const QByteArray& bytes, const QByteArray& charset, QString* out)
{
    if (charset.isEmpty())
        return false;
    const CharsetRow* row = FindRow(charset);
    if (!row)
        return false;
    QString s = Convert(bytes, *row);
    if (s.isEmpty())
        return false;
    *out = s;
    return true;
}

bool IsAscii(const QByteArray& s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// One encoded word "=?charset?q|b?text?=" found at `start`.
struct EncodedWord {
    qsizetype start = -1;  // position of "=?"
    qsizetype end = -1;    // position after "?="
    QByteArray charset;
    char encoding = 0;     // 'q' or 'b'
    QByteArray text;       // the encoded text between the third "?" and "?="
};

// "us-ascii", the commonest label of encoded words, is not a table name: its words are decoded
// all the same (their bytes as ANSI, which ASCII is part of).
bool IsUsAscii(const QByteArray& name)
{
    return LowerAscii(name) == "us-ascii";
}

// Finds the first encoded word of a table charset (or of "us-ascii") at or after `from`.
EncodedWord FindEncodedWord(const QByteArray& s, qsizetype from)
{
    EncodedWord w;
    qsizetype pos = from;
    while ((pos = s.indexOf("=?", pos)) >= 0) {
        const qsizetype nameStart = pos + 2;
        const qsizetype nameEnd = s.indexOf('?', nameStart);
        if (nameEnd < 0)
            return w;
        const QByteArray name = s.mid(nameStart, nameEnd - nameStart);
        if (nameEnd + 2 < s.size() && s.at(nameEnd + 2) == '?' && (FindRow(name) || IsUsAscii(name))) {
            const char enc = char(s.at(nameEnd + 1) | 0x20);
            if (enc == 'q' || enc == 'b') {
                const qsizetype textStart = nameEnd + 3;
                const qsizetype close = s.indexOf("?=", textStart);
                if (close < 0)
                    return w;  // no closing sequence anywhere after: no further word either
                w.start = pos;
                w.end = close + 2;
                w.charset = name;
                w.encoding = enc;
                w.text = s.mid(textStart, close - textStart);
                return w;
            }
        }
        pos += 2;
    }
    return w;
}

}  // namespace

QString AnsiToUnicode(const QByteArray& bytes)
{
    QStringDecoder dec("windows-1252");
    if (!dec.isValid())
        return QString::fromLatin1(bytes);
    return dec.decode(bytes);
}

QByteArray UnicodeToAnsi(const QString& text)
{
    QStringEncoder enc("windows-1252");
    if (!enc.isValid())
        return text.toLatin1();
    return enc.encode(text);
}

const QList<QByteArray>& CharsetTableNames()
{
    static const QList<QByteArray> names = [] {
        QList<QByteArray> l;
        for (const CharsetRow& r : kRows)
            l.append(QByteArray(r.name));
        return l;
    }();
    return names;
}

bool IsTableCharset(const QByteArray& charset)
{
    return FindRow(charset) != nullptr;
}

QString CodePageToWide(const QByteArray& bytes, int codePage)
{
    for (const CharsetRow& r : kRows)
        if (r.codePage == codePage)
            return Convert(bytes, r);
    return QString();
}

QString DecodeCharsetText(const QByteArray& bytes, const QByteArray& charset)
{
    if (bytes.isEmpty())
        return QString();
    QString s;
    if (TryDecode(bytes, charset, &s))
        return s;
    return AnsiToUnicode(bytes);
}

QString DecodeCharsetText2(const QByteArray& bytes, const QByteArray& charset)
{
    return DecodeCharsetText(bytes, charset);
}

QByteArray DecodeQuotedPrintable(const QByteArray& data)
{
    QByteArray out;
    out.reserve(data.size());
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char c = data.at(i);
        if (c == '=' && i + 2 < data.size()) {
            const int hi = HexDigitValue(data.at(i + 1));
            const int lo = HexDigitValue(data.at(i + 2));
            if (hi >= 0 && lo >= 0) {
                out.append(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        if (c == '=' && i + 1 < data.size() && (data.at(i + 1) == '\r' || data.at(i + 1) == '\n')) {
            // A soft line break: "=" CR LF, "=" LF.
            ++i;
            if (data.at(i) == '\r' && i + 1 < data.size() && data.at(i + 1) == '\n')
                ++i;
            continue;
        }
        out.append(c);
    }
    return out;
}

QByteArray DecodeEncodedWords(const QByteArray& header, bool* found)
{
    if (found)
        *found = false;
    QString result;
    EncodedWord w = FindEncodedWord(header, 0);
    if (w.start < 0)
        return AnsiToUnicode(header).toUtf8();

    // The text before the first word is ANSI.
    result = AnsiToUnicode(header.left(w.start));
    while (w.start >= 0) {
        QByteArray decoded;
        if (w.encoding == 'q') {
            QByteArray t = w.text;
            t.replace('_', ' ');
            decoded = DecodeQuotedPrintable(t);
        } else {
            decoded = QByteArray::fromBase64(w.text);
        }
        // White space between two adjacent encoded words does not show: exactly one blank
        // followed by "=?" is dropped.
        qsizetype restStart = w.end;
        if (restStart + 2 < header.size() && header.at(restStart) == ' '
            && header.at(restStart + 1) == '=' && header.at(restStart + 2) == '?')
            ++restStart;
        const EncodedWord next = FindEncodedWord(header, restStart);
        const qsizetype restEnd = next.start >= 0 ? next.start : header.size();
        const QByteArray rest = header.mid(restStart, restEnd - restStart);

        // Raw 8-bit text after a word is read in the word's charset (joined with it); when that
        // joined text does not convert, the word is decoded alone and the rest read as ANSI.
        // ASCII after a word is taken as it is, whatever the word's charset.
        QString joined;
        if (!rest.isEmpty() && !IsAscii(rest) && TryDecode(decoded + rest, w.charset, &joined)) {
            result += joined;
        } else {
            result += DecodeCharsetText(decoded, w.charset);
            result += AnsiToUnicode(rest);
        }
        if (found)
            *found = true;
        w = next;
    }
    return result.toUtf8();
}

bool IsUnicodeCharset(const QByteArray& charset)
{
    const QByteArray up = charset.toUpper();
    return up == "UTF-8" || up == "UNICODE";
}

QByteArray DecodeHeader(const QByteArray& header, const QByteArray& messageCharset)
{
    bool found = false;
    QByteArray decoded = DecodeEncodedWords(header, &found);
    if (!found && IsUnicodeCharset(messageCharset)) {
        QStringDecoder dec(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        const QString s = dec.decode(header);
        if (!dec.hasError() && !s.isEmpty())
            return header;
    }
    return decoded;
}

}  // namespace vexo
