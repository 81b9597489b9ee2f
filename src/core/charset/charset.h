#pragma once
// Character-set decoding: the bytes of a mail part, a feed or a web-mail page, and header values
// with RFC 2047 encoded words, turned into Unicode through one table of 59 charset names. A name
// outside the table, or a conversion that gives nothing, falls back to ANSI (Windows-1252).

#include <QByteArray>
#include <QList>
#include <QString>

namespace vexo {

// ANSI text: Windows-1252, which maps all 256 bytes to characters and back without loss.
QString AnsiToUnicode(const QByteArray& bytes);
QByteArray UnicodeToAnsi(const QString& text);

// The 59 names of the charset table, in the table's own order (lower case).
const QList<QByteArray>& CharsetTableNames();

// True when the name, after ASCII lower-casing, is one of the table's names (no aliases, no
// trimming).
bool IsTableCharset(const QByteArray& charset);

// Converts bytes of a Windows code page number (932, 1250, 437, 37, 708, 874, ...) to Unicode;
// an unknown code page gives an empty text.
QString CodePageToWide(const QByteArray& bytes, int codePage);

// Decodes bytes with the named charset: the ANSI conversion when the name is empty, not in the
// table, or its conversion gives an empty text (invalid UTF-8, empty input).
QString DecodeCharsetText(const QByteArray& bytes, const QByteArray& charset);
// The same conversion; the name under which the parts of stored and received mails are decoded.
QString DecodeCharsetText2(const QByteArray& bytes, const QByteArray& charset);

// Decodes the RFC 2047 encoded words of a header value (ANSI bytes) and returns UTF-8. Words are
// taken left to right, each with its own charset; "us-ascii" words are decoded as ASCII; a word
// of any other charset outside the table stays as it is. `found` (may be null) tells whether any word was decoded.
QByteArray DecodeEncodedWords(const QByteArray& header, bool* found = nullptr);

// A header value (subject, sender) as UTF-8: its encoded words decoded; a value without any that
// already is valid UTF-8 in a message whose charset is UTF-8 comes back unchanged; any other
// value is read as ANSI.
QByteArray DecodeHeader(const QByteArray& header, const QByteArray& messageCharset);

// True when the name, upper-cased, is "UTF-8" or "UNICODE".
bool IsUnicodeCharset(const QByteArray& charset);

// Quoted-printable decoding as encoded words and bodies use it ("=XX"; a "=" that starts no
// valid pair stays; "=" at a line end joins the lines).
QByteArray DecodeQuotedPrintable(const QByteArray& data);

}  // namespace vexo
