#pragma once
// Canonical forms of mail addresses and the mail-ID prefix counter.

#include <QByteArray>
#include <atomic>

namespace vexo {

// The bare address, lower-cased: the text after the first "<" up to the next ">" (or the end);
// when that is empty, the text from the start up to the first "(" or blank; when that is empty
// too, the whole value.
QByteArray ExtractMailAddress(const QByteArray& value);

// The sender or recipient form stored in the index and compared everywhere:
// "display name" <address> with both lower-cased, or the lower-cased address alone when there is
// no display name or it equals the address as written.
QByteArray NormalizeAddress(const QByteArray& value);

// Every distinct address of a header text except `ownAddress` (compared lower-cased), each
// followed by "; ", the last found first.
QByteArray GetReplyAllAddresses(const QByteArray& text, const QByteArray& ownAddress);

// The mail-ID prefix counter: 1000 at start; each call advances it (from 5000 back to 1000) and
// returns the new value, always four digits. Safe to call from any thread.
class MailIdCounter {
public:
    QByteArray next();
private:
    std::atomic<int> value_{1000};
};

// The program's counter.
QByteArray NextMailIdPrefix();

// A stored mail ID without its four-character prefix: the form compared with a server's ID.
QByteArray StripMailIdPrefix(const QByteArray& storedId);

}  // namespace vexo
