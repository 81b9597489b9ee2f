#pragma once
// The dot-stuffed form in which a received mail is kept: every line that starts with "." has
// one more "." in front. That is the form a POP3 server sends (without its end marker), so a
// POP3 download is kept as it came; a mail fetched whole over IMAP is stuffed before it is
// kept. Readers take one dot off every line that starts with one, which gives back the mail
// exactly, whatever dots its lines began with.

#include <QByteArray>

namespace vexo {

// One more "." in front of every line (CR LF, lone CR or lone LF ended, or the last one) that
// starts with ".".
QByteArray AddDotStuffing(const QByteArray& text);
// One "." less in front of every line that starts with ".".
QByteArray RemoveDotStuffing(const QByteArray& text);

}  // namespace vexo
