/*
 * Turns the server's bytes into an ImapResponse. ReadImapResponse fetches a line and gives it to
 * begin(); as long as the parser answers with a literal size, it fetches that many bytes and the
 * next line and passes both to resume(), so the parser itself never touches the transport. Lists
 * still open wait in stack_ across those calls, and each closed one is appended to the list around
 * it or to the response. Errors are kept in the parser, and ReadImapResponse then closes the
 * connection.
 */
#include "transport/imap/imap_parser.h"

#include "transport/net/transport.h"

#include <vector>

namespace vexo {

// Works through the nested lists with a heap-allocated stack, so the depth of the nesting does not
// use up the call stack.
ImapValue::~ImapValue()
{
    if (items.isEmpty() || !items.isDetached())
        return;  // nothing nested, or another copy still holds the lists
    // Each list's members hand their own lists over before the list goes, so no destructor
    // below this one has anything nested left to free.
    std::vector<QList<ImapValue>> pending;
    pending.push_back(std::move(items));
    while (!pending.empty()) {
        QList<ImapValue> list = std::move(pending.back());
        pending.pop_back();
        // A list that is still shared only loses this reference; emptying its members here would
        // take them from the other copy.
        if (!list.isDetached())
            continue;
        for (ImapValue& v : list)
            if (!v.items.isEmpty())
                pending.push_back(std::move(v.items));
    }
}

namespace {

// Without regard to case, so "ok" counts too; begin() stores the word in upper case.
bool IsStatusWord(const QByteArray& w)
{
    const QByteArray u = w.toUpper();
    return u == "OK" || u == "NO" || u == "BAD" || u == "BYE" || u == "PREAUTH";
}

// A literal announcement "{123}" or "{123+}" that ends the line at `pos`; its size or -1.
qint64 LiteralAt(const QByteArray& line, qsizetype pos)
{
    if (pos >= line.size() || line[pos] != '{' || !line.endsWith('}'))
        return -1;
    // In "* 1 FETCH (BODY {5}" the brace is at 16 of 19 characters, so mid(17, 1) yields "5".
    QByteArray digits = line.mid(pos + 1, line.size() - pos - 2);
    if (digits.endsWith('+'))
        digits.chop(1);
    if (digits.isEmpty())
        return -1;
    for (const char c : digits)
        if (c < '0' || c > '9')
            return -1;
    // Digits alone may still overflow 64 bits; toLongLong then clears ok and the announcement
    // counts as malformed.
    bool ok = false;
    const qint64 n = digits.toLongLong(&ok);
    return ok ? n : -1;
}

}  // namespace

// The innermost open list, or the response itself when none is open. The reference ends with the
// next change to stack_, so it is fetched anew for each append.
QList<ImapValue>& ImapResponseParser::current()
{
    return stack_.isEmpty() ? response_.items : stack_.last().items;
}

void ImapResponseParser::fail(const QString& text)
{
    // The first reason stays; later failures do not replace it.
    error_ = true;
    if (errorText_.isEmpty())
        errorText_ = text;
}

bool ImapResponseParser::append(ImapValue&& value)
{
    // Atoms, strings, NILs and lists count alike, a list when it closes. The millionth value still
    // fits, the next one fails.
    if (++values_ > kImapMaxValues) {
        fail(QStringLiteral("The server's answer holds more than %1 values.").arg(kImapMaxValues));
        return false;
    }
    current().append(std::move(value));
    return true;
}

qint64 ImapResponseParser::begin(const QByteArray& line)
{
    response_ = ImapResponse();
    stack_.clear();
    values_ = 0;
    error_ = false;
    errorText_.clear();
    qsizetype sp = line.indexOf(' ');
    response_.tag = sp < 0 ? line : line.left(sp);
    // An empty line or one that starts with a blank has no tag.
    if (response_.tag.isEmpty()) {
        error_ = true;
        return -1;
    }
    if (response_.tag == "+") {
        response_.text = sp < 0 ? QByteArray() : line.mid(sp + 1);
        return -1;
    }
    if (sp < 0)
        return -1;
    // "* OK ...", "A1 NO ...": the rest is text. "* 3 EXISTS", "* LIST ...": values.
    const qsizetype sp2 = line.indexOf(' ', sp + 1);
    // For "* 3 EXISTS" the word is "3", so parsing starts at that number and gives two values. For
    // "A1 NO full" it is "NO", and "full" becomes the text.
    const QByteArray word = line.mid(sp + 1, sp2 < 0 ? -1 : sp2 - sp - 1);
    if (IsStatusWord(word)) {
        response_.status = word.toUpper();
        response_.text = sp2 < 0 ? QByteArray() : line.mid(sp2 + 1);
        return -1;
    }
    return parse(line, sp + 1);
}

qint64 ImapResponseParser::resume(const QByteArray& literal, const QByteArray& nextLine)
{
    ImapValue v;
    v.kind = ImapValue::String;
    v.text = literal;
    if (!append(std::move(v)))
        return -1;
    // stack_ still holds the lists open before the literal: after "* 1 FETCH (RFC822 {5}" and its
    // five bytes, a next line of ")" closes that same list.
    return parse(nextLine, 0);
}

qint64 ImapResponseParser::parse(const QByteArray& line, qsizetype i)
{
    const qsizetype n = line.size();
    while (i < n) {
        const char c = line[i];
        if (c == ' ') {
            ++i;
            continue;
        }
        if (c == '(') {
            // Checked before the push, so 100 lists can be open and the 101st fails.
            if (stack_.size() >= kImapMaxDepth) {
                fail(QStringLiteral("The server's answer nests lists more than %1 deep.").arg(kImapMaxDepth));
                return -1;
            }
            ImapValue list;
            list.kind = ImapValue::List;
            stack_.append(std::move(list));
            ++i;
            continue;
        }
        if (c == ')') {
            if (stack_.isEmpty()) {
                error_ = true;
                return -1;
            }
            // Taken off the stack before the append, so that current() is now the list around it.
            ImapValue done = stack_.takeLast();
            if (!append(std::move(done)))
                return -1;
            ++i;
            continue;
        }
        if (c == '"') {
            ImapValue v;
            v.kind = ImapValue::String;
            ++i;
            bool closed = false;
            while (i < n) {
                const char d = line[i++];
                if (d == '\\' && i < n) {
                    v.text.append(line[i++]);
                } else if (d == '"') {
                    closed = true;
                    break;
                } else {
                    v.text.append(d);
                }
            }
            if (!closed)
                error_ = true;
            if (!append(std::move(v)))
                return -1;
            continue;
        }
        // Seen only where a value starts; a brace inside an atom is an ordinary character. The
        // size goes back to the caller with the open lists left in place.
        if (c == '{') {
            const qint64 size = LiteralAt(line, i);
            if (size < 0) {
                error_ = true;
                return -1;
            }
            return size;
        }
        // An atom; a "[...]" section belongs to it, blanks and parentheses included.
        ImapValue v;
        // Depth of open square brackets: "BODY[HEADER.FIELDS (TO FROM)]" stays one atom because
        // blanks and parentheses end it only at depth 0.
        int bracket = 0;
        while (i < n) {
            const char d = line[i];
            if (bracket == 0 && (d == ' ' || d == '(' || d == ')'))
                break;
            if (d == '[')
                ++bracket;
            else if (d == ']' && bracket > 0)
                --bracket;
            v.text.append(d);
            ++i;
        }
        // Only the bare word is Nil; a quoted "NIL" was read above and stays a string.
        if (v.text.compare("NIL", Qt::CaseInsensitive) == 0) {
            v.kind = ImapValue::Nil;
            v.text.clear();
        }
        if (!append(std::move(v)))
            return -1;
    }
    if (!stack_.isEmpty())
        error_ = true;  // a list left open at the end of the response
    return -1;
}

ImapResponse ImapResponseParser::take()
{
    // Folds lists left open into their parents. After a response without error there are none, as
    // parse() reports an open list at the end as an error.
    while (!stack_.isEmpty()) {
        ImapValue v = stack_.takeLast();
        current().append(std::move(v));
    }
    return std::move(response_);
}

bool ReadImapResponse(Transport& transport, ImapResponse& out, QString* error)
{
    const TransferLimits& limits = transport.settings().limits;
    ImapResponseParser parser;
    QByteArray line;
    qint64 total = 0;
    auto setError = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    // A line too long ends the response; the transport has closed the connection already.
    auto readLine = [&]() {
        if (!transport.readWholeLine(line))
            return false;
        // The 2 stands for the CR LF that the transport has removed.
        total += line.size() + 2;
        return true;
    };
    auto tooLarge = [&]() {
        transport.failOverLimit(QStringLiteral("The server sent an answer larger than %1.").arg(LimitText(limits.maxMailBytes)));
        return setError(transport.errorString());
    };
    if (!readLine())
        return setError(transport.errorString());
    qint64 literal = parser.begin(line);
    while (literal >= 0 && !parser.error()) {
        // Tested before the addition below, so a huge announced size cannot overflow total.
        if (literal > limits.maxMailBytes) {
            transport.failOverLimit(QStringLiteral("The server announced %1 bytes at once, more than %2.")
                                        .arg(literal).arg(LimitText(limits.maxMailBytes)));
            return setError(transport.errorString());
        }
        total += literal;
        // The announced size counts before its bytes are read. The extra maxLineBytes leaves room
        // for the lines around a message that is itself just within the limit.
        if (total > limits.maxMailBytes + limits.maxLineBytes)
            return tooLarge();
        QByteArray bytes;
        if (!transport.readBytes(literal, bytes) || !readLine())
            return setError(transport.errorString());
        if (total > limits.maxMailBytes + limits.maxLineBytes)
            return tooLarge();
        literal = parser.resume(bytes, line);
    }
    if (parser.error()) {
        // What follows cannot be read in step with the server.
        const QString why = parser.errorText().isEmpty()
            ? QStringLiteral("The server sent a malformed response: %1").arg(QString::fromUtf8(line.left(200)))
            : parser.errorText();
        transport.failOverLimit(why);
        return setError(why);
    }
    out = parser.take();
    return true;
}

}  // namespace vexo
