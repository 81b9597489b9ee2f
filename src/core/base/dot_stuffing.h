#pragma once
// The dot-stuffed form in which a received mail is kept. A line starts at the beginning of the
// text and after LF, as on the wire: every such line that starts with "." has one more "." in
// front. That is the form a POP3 server sends (without its end marker), so a POP3 download is
// kept nearly as it came; a mail fetched whole over IMAP, and every mail the program stores
// itself, is stuffed before it is kept. Readers take one dot off every line that starts with
// one, which gives back the mail exactly, whatever dots its lines began with.
//
// A dot after a lone CR (one not followed by LF) starts no line. Copies kept before this rule
// had one more dot in front of such a dot too, so a pair of dots after a lone CR is read as that
// older form and loses one dot; the stuffing therefore also doubles the first dot of a run of
// two or more after a lone CR. A single dot after a lone CR is never touched.

#include <QByteArray>

namespace vexo {

// One more "." in front of every line that starts with ".", and in front of a run of two or
// more dots after a lone CR.
QByteArray AddDotStuffing(const QByteArray& text);
// One "." less in front of every line that starts with ".", and of a run of two or more dots
// after a lone CR.
QByteArray RemoveDotStuffing(const QByteArray& text);
// The kept form of a multi-line answer as a POP3 server sends it (stuffed at line starts only):
// one more "." in front of each run of two or more dots after a lone CR. Most mails have none
// and come back unchanged (shared, not copied).
QByteArray StoredFormFromServer(const QByteArray& serverText);

}  // namespace vexo
