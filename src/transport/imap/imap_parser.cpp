#include "transport/imap/imap_parser.h"

#include "transport/net/transport.h"

namespace vexo {

namespace {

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
    QByteArray digits = line.mid(pos + 1, line.size() - pos - 2);
    if (digits.endsWith('+'))
        digits.chop(1);
    if (digits.isEmpty())
        return -1;
    for (const char c : digits)
        if (c < '0' || c > '9')
            return -1;
    bool ok = false;
    const qint64 n = digits.toLongLong(&ok);
    return ok ? n : -1;
}

}  // namespace

QList<ImapValue>& ImapResponseParser::current()
{
    return stack_.isEmpty() ? response_.items : stack_.last().items;
}

qint64 ImapResponseParser::begin(const QByteArray& line)
{
    response_ = ImapResponse();
    stack_.clear();
    error_ = false;
    qsizetype sp = line.indexOf(' ');
    response_.tag = sp < 0 ? line : line.left(sp);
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
    current().append(v);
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
            ImapValue list;
            list.kind = ImapValue::List;
            stack_.append(list);
            ++i;
            continue;
        }
        if (c == ')') {
            if (stack_.isEmpty()) {
                error_ = true;
                return -1;
            }
            ImapValue done = stack_.takeLast();
            current().append(done);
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
            current().append(v);
            continue;
        }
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
        if (v.text.compare("NIL", Qt::CaseInsensitive) == 0) {
            v.kind = ImapValue::Nil;
            v.text.clear();
        }
        current().append(v);
    }
    if (!stack_.isEmpty())
        error_ = true;  // a list left open at the end of the response
    return -1;
}

ImapResponse ImapResponseParser::take()
{
    while (!stack_.isEmpty()) {
        ImapValue v = stack_.takeLast();
        current().append(v);
    }
    return std::move(response_);
}

bool ReadImapResponse(Transport& transport, ImapResponse& out, QString* error)
{
    ImapResponseParser parser;
    QByteArray line;
    auto readWhole = [&](QByteArray& l) {
        if (!transport.readLine(l))
            return false;
        while (transport.lastReadSplit()) {
            QByteArray more;
            if (!transport.readLine(more))
                return false;
            l += more;
        }
        return true;
    };
    if (!readWhole(line)) {
        if (error)
            *error = transport.errorString();
        return false;
    }
    qint64 literal = parser.begin(line);
    while (literal >= 0) {
        QByteArray bytes;
        if (!transport.readBytes(literal, bytes) || !readWhole(line)) {
            if (error)
                *error = transport.errorString();
            return false;
        }
        literal = parser.resume(bytes, line);
    }
    if (parser.error()) {
        if (error)
            *error = QStringLiteral("The server sent a malformed response: %1").arg(QString::fromUtf8(line.left(200)));
        return false;
    }
    out = parser.take();
    return true;
}

}  // namespace vexo
