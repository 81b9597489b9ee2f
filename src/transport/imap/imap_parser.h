#pragma once
// Reading IMAP4 server responses (RFC 3501): atoms, numbers, quoted strings with their escapes,
// literals ({n} and the n bytes that follow), NIL and parenthesized lists. A response is read
// whole, its literals included. Status responses (OK, NO, BAD, BYE, PREAUTH) and continuation
// requests keep their human-readable rest as text.

#include <QByteArray>
#include <QList>

namespace vexo {

class Transport;

struct ImapValue {
    enum Kind { Atom, String, Nil, List };
    Kind kind = Atom;
    QByteArray text;        // atom or string contents
    QList<ImapValue> items;  // list members
    bool isList() const { return kind == List; }
    // Atoms compared without regard to case ("fetch" = "FETCH").
    bool isAtom(const char* name) const { return kind == Atom && text.compare(name, Qt::CaseInsensitive) == 0; }
};

struct ImapResponse {
    QByteArray tag;     // "*", "+" or the command's tag
    QByteArray status;  // OK, NO, BAD, BYE or PREAUTH (upper case); empty for data responses
    QByteArray text;    // the rest of a status response or continuation request
    QList<ImapValue> items;  // the values after the tag of a data response
};

// Parses the lines of one response. Feed the first line; while it asks for a literal, hand the
// literal's bytes and then the next line.
class ImapResponseParser {
public:
    // Starts a response with its first line. Returns the size of a literal the line announced
    // at its end, or -1 when the response is complete. A malformed line sets error().
    qint64 begin(const QByteArray& line);
    // The bytes of the announced literal, then the line that follows it; same return as begin().
    qint64 resume(const QByteArray& literal, const QByteArray& nextLine);
    bool error() const { return error_; }
    ImapResponse take();

private:
    qint64 parse(const QByteArray& line, qsizetype from);
    QList<ImapValue>& current();

    ImapResponse response_;
    QList<ImapValue> stack_;  // the open lists, innermost last
    bool error_ = false;
};

// Reads one whole response from the transport; false on a read failure or a malformed response.
bool ReadImapResponse(Transport& transport, ImapResponse& out, QString* error);

}  // namespace vexo
