#pragma once
// Text and list routines shared by every subsystem. Texts are single-byte strings (ANSI or UTF-8
// bytes) unless a routine takes a QString. Lower-casing turns only the ASCII letters A-Z into
// a-z; every other byte stays as it is.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace vexo {

// ASCII-only lower-casing and case-insensitive comparison (after that lower-casing).
QByteArray LowerAscii(const QByteArray& text);
bool EqualsIgnoreCase(const QByteArray& a, const QByteArray& b);

// The value of one hexadecimal digit, either case; -1 for any other character.
int HexDigitValue(char c);

// The text split at its line breaks, each line UTF-8 encoded and followed by CR LF (the last too).
QByteArray WideTextToUTF8(const QString& text);

// Deletes every later entry that equals an earlier one case-insensitively; the first stays and
// the remaining entries keep their order.
void RemoveDuplicates(QList<QByteArray>& list);

// Every entry followed by "; "; an empty list gives an empty text.
QByteArray JoinWithSemicolons(const QList<QByteArray>& list);

// The text with every occurrence of `c` removed.
QByteArray DeleteChar(const QByteArray& text, char c);

// Case-insensitive substring test; an empty needle is found in any text.
bool ContainsText(const QByteArray& needle, const QByteArray& text);

inline bool IsLess(int a, int b) { return a < b; }

// The form in which spam words and the words of a mail are compared: lower case, separators
// (blank . , _ - * ') dropped, look-alike characters mapped (0->o, euro->e, @->a, 4->a, $->s,
// 1->i, |->i, small a/i/e with grave, acute or circumflex to the plain letter). Text that is valid
// UTF-8 has its accented letters and the euro sign mapped as UTF-8 characters (other multi-byte
// characters stay whole); any other text is taken as Windows-1252 bytes.
QByteArray NormalizeSpamWord(const QByteArray& word);

}  // namespace vexo
