#pragma once
// Reading IMAP4 server responses (RFC 3501): atoms, numbers, quoted strings with their escapes,
// literals ({n} and the n bytes that follow), NIL and parenthesized lists. A response is read
// whole, its literals included. Status responses (OK, NO, BAD, BYE, PREAUTH) and continuation
// requests keep their human-readable rest as text.

#include <QByteArray>
#include <QList>

namespace vexo {

class Transport;

// How deeply lists may nest in one response, and how many values it may hold. Real responses
// stay far below both; a server that goes past one is cut off.
inline constexpr int kImapMaxDepth = 100;
inline constexpr qsizetype kImapMaxValues = 1000000;

struct ImapValue {
    enum Kind { Atom, String, Nil, List };
    Kind kind = Atom;
    QByteArray text;        // atom or string contents
    QList<ImapValue> items;  // list members

    ImapValue() = default;
    ImapValue(const ImapValue&) = default;
    ImapValue(ImapValue&&) noexcept = default;
    ImapValue& operator=(const ImapValue&) = default;
    ImapValue& operator=(ImapValue&&) noexcept = default;
    // Frees nested lists one after another, not by recursion.
    ~ImapValue();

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
// literal's bytes and then the next line. Lists nested deeper than kImapMaxDepth or more than
// kImapMaxValues values make the response malformed (errorText() says which).
class ImapResponseParser {
public:
    // Starts a response with its first line. Returns the size of a literal the line announced
    // at its end, or -1 when the response is complete. A malformed line sets error().
    qint64 begin(const QByteArray& line);
    // The bytes of the announced literal, then the line that follows it; same return as begin().
    qint64 resume(const QByteArray& literal, const QByteArray& nextLine);
    bool error() const { return error_; }
    // Why the response is malformed; empty when it is only not well formed.
    QString errorText() const { return errorText_; }
    ImapResponse take();

private:
    qint64 parse(const QByteArray& line, qsizetype from);
    QList<ImapValue>& current();
    bool append(ImapValue&& value);
    void fail(const QString& text);

    ImapResponse response_;
    QList<ImapValue> stack_;  // the open lists, innermost last
    qsizetype values_ = 0;
    bool error_ = false;
    QString errorText_;
};

// Reads one whole response from the transport; false on a read failure or a malformed response.
// A line longer than the transport's limits.maxLineBytes, a literal or a whole response larger
// than limits.maxMailBytes, too deep a nesting or too many values fail at once, before more of
// it is read, and close the connection (the transport's overLimit()); so does a malformed
// response, after which nothing more can be read in step with the server.
bool ReadImapResponse(Transport& transport, ImapResponse& out, QString* error);

}  // namespace vexo
