/*
 * Runs an IMAP session as a client: a command goes out under a fresh tag, and responses are read
 * until the one bearing that tag arrives. Most commands do both halves through run(), while a
 * fetch can be split into a start and a finish, with pending_ carrying the tag between them.
 * Untagged lines met on the way are handed to the caller and also searched for mailbox changes,
 * which wait in changes_ until taken. Connect first, then select a mailbox before using message
 * numbers. Failures return false with the reason in error_.
 */
#include "transport/imap/imap_client.h"

#include <utility>

namespace vexo {

bool ImapMailbox::selectable() const
{
    for (const QByteArray& f : flags)
        if (f.compare("\\Noselect", Qt::CaseInsensitive) == 0 || f.compare("\\NonExistent", Qt::CaseInsensitive) == 0)
            return false;
    return true;
}

ImapClient::ImapClient(std::atomic<bool>& stopFlag) : transport_(stopFlag) {}

bool ImapClient::fail(const QString& text)
{
    error_ = text;
    return false;
}

bool ImapClient::NeedsLiteral(const QByteArray& value)
{
    // Quoted strings cannot carry NUL, CR, LF or 8-bit bytes, so such values go as literals. So do
    // values over 1000 bytes; exactly 1000 may still be quoted.
    if (value.size() > 1000)
        return true;
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u == 0 || u == '\r' || u == '\n' || u > 127)
            return true;
    }
    return false;
}

QByteArray ImapClient::Quoted(const QByteArray& value)
{
    QByteArray out = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\')
            out.append('\\');
        out.append(c);
    }
    out.append('"');
    return out;
}

void ImapClient::noteUntagged(const ImapResponse& r)
{
    // Lets through lines such as "* 3 EXPUNGE", whose first item is a number. Status lines like "*
    // OK" are dropped here.
    if (r.tag != "*" || !r.status.isEmpty() || r.items.size() < 2 || r.items[0].kind != ImapValue::Atom)
        return;
    bool ok = false;
    const qint64 n = r.items[0].text.toLongLong(&ok);
    if (!ok || n < 0)
        return;
    // Order of arrival is kept because each expunge renumbers the messages behind it: after "3
    // EXPUNGE" the old message 4 is number 3.
    if (r.items[1].isAtom("EXPUNGE"))
        changes_.append({ImapMailboxChange::Expunge, n});
    else if (r.items[1].isAtom("EXISTS"))
        changes_.append({ImapMailboxChange::Exists, n});
}

QList<ImapMailboxChange> ImapClient::takeMailboxChanges()
{
    return std::exchange(changes_, {});
}

QByteArray ImapClient::nextTag()
{
    // Pads to four digits, so the first tag is "A0001". Longer numbers are not cut: 10000 gives
    // "A10000".
    return "A" + QByteArray::number(++tagCounter_).rightJustified(4, '0');
}

bool ImapClient::run(const QList<Arg>& parts, QList<ImapResponse>* untagged)
{
    if (transport_.stopRequested())
        return fail(QStringLiteral("The transfer was stopped."));
    const QByteArray tag = nextTag();
    // Holds what has not been sent yet. A literal part forces a send in the middle of the command;
    // otherwise the whole command leaves in one write.
    QByteArray line = tag;
    ImapResponse r;
    QString err;
    for (const Arg& a : parts) {
        line.append(' ');
        if (!a.astring) {
            line.append(a.text);
            continue;
        }
        if (!NeedsLiteral(a.text)) {
            line.append(Quoted(a.text));
            continue;
        }
        // A synchronizing literal: announce it, wait for the go-ahead, then send the bytes.
        line.append('{').append(QByteArray::number(a.text.size())).append('}');
        if (!transport_.writeLine(line))
            return fail(transport_.errorString());
        for (;;) {
            if (!ReadImapResponse(transport_, r, &err))
                return fail(err);
            if (r.tag == "+")
                break;
            // A tagged answer in place of the go-ahead means the server has ended the command. The
            // literal's bytes must not follow, or they would be read as a new command.
            if (r.tag == tag)
                return fail(QString::fromUtf8(r.status + ' ' + r.text));
            if (r.tag == "*" && r.status == "BYE")
                return fail(QString::fromUtf8(r.text));
            noteUntagged(r);
            if (untagged)
                untagged->append(r);
        }
        // The literal starts the next piece and later parts are appended to it. A login whose user
        // needs a literal sends "A0001 LOGIN {5}", then the 5 bytes, a blank and the password.
        line = a.text;
    }
    if (!transport_.writeLine(line))
        return fail(transport_.errorString());
    return readUntilTagged(tag, untagged);
}

bool ImapClient::readUntilTagged(const QByteArray& tag, QList<ImapResponse>* untagged)
{
    ImapResponse r;
    QString err;
    for (;;) {
        if (!ReadImapResponse(transport_, r, &err))
            return fail(err);
        if (r.tag == tag) {
            if (r.status == "OK")
                return true;
            // The text begins with the status word, and connect() depends on that to recognize a
            // "NO".
            return fail(QString::fromUtf8((r.status + ' ' + r.text).trimmed()));
        }
        if (r.tag == "*" && r.status == "BYE") {
            // The server is closing; its tagged answer may still follow, or not.
            error_ = QString::fromUtf8(r.text);
            // A LOGOUT is answered with BYE before its tagged OK, so stopping here would make
            // every normal logout fail.
            continue;
        }
        noteUntagged(r);
        if (untagged && r.tag == "*")
            untagged->append(r);
    }
}

bool ImapClient::connect(const ConnectionSettings& settings, const QByteArray& user, const QByteArray& password)
{
    error_.clear();
    loginFailed_ = false;
    tagCounter_ = 0;
    if (!transport_.connect(settings))
        return fail(transport_.errorString());
    ImapResponse greeting;
    QString err;
    if (!ReadImapResponse(transport_, greeting, &err))
        return fail(err);
    if (greeting.tag != "*" || (greeting.status != "OK" && greeting.status != "PREAUTH"))
        return fail(QStringLiteral("The server refused the connection: %1")
                        .arg(QString::fromUtf8(greeting.status + ' ' + greeting.text)));
    // PREAUTH means the session is already authenticated, a state in which LOGIN is not allowed.
    if (greeting.status == "PREAUTH")
        return true;
    if (!run({{"LOGIN", false}, {user, true}, {password, true}})) {
        // Separates rejected credentials from a "BAD" answer.
        loginFailed_ = error_.startsWith(QLatin1String("NO"));
        return false;
    }
    return true;
}

bool ImapClient::list(QList<ImapMailbox>& mailboxes)
{
    mailboxes.clear();
    QList<ImapResponse> untagged;
    if (!run({{"LIST \"\" *", false}}, &untagged))
        return false;
    for (const ImapResponse& r : std::as_const(untagged)) {
        // * LIST (flags) delimiter name
        if (r.items.size() < 4 || !r.items[0].isAtom("LIST") || !r.items[1].isList())
            continue;
        ImapMailbox box;
        for (const ImapValue& f : r.items[1].items)
            box.flags.append(f.text);
        // NIL stands for a flat name without hierarchy, kept as an empty delimiter.
        box.delimiter = r.items[2].kind == ImapValue::Nil ? QByteArray() : r.items[2].text;
        box.name = r.items[3].text;
        mailboxes.append(box);
    }
    return true;
}

bool ImapClient::select(const QByteArray& mailbox, int& exists)
{
    // -1 tells a missing EXISTS line from an empty mailbox, which reports 0.
    exists = -1;
    QList<ImapResponse> untagged;
    if (!run({{"SELECT", false}, {mailbox, true}}, &untagged))
        return false;
    for (const ImapResponse& r : std::as_const(untagged))
        if (r.items.size() >= 2 && r.items[1].isAtom("EXISTS"))
            exists = r.items[0].text.toInt();
    changes_.clear();  // the count just read is where the mailbox's numbering starts
    if (exists < 0)
        return fail(QStringLiteral("The server did not say how many messages the mailbox holds."));
    return true;
}

bool ImapClient::fetchItem(int n, const char* item, ImapValue& value)
{
    return startFetch(n, item) && finishFetch(value);
}

bool ImapClient::startFetch(int n, const char* item)
{
    messageGone_ = false;
    // Cleared before anything is sent, so that after a failed start finishFetch fails at once and
    // does not wait for an answer. There is room for one fetch, so finish it before starting the
    // next.
    pending_ = PendingFetch();
    if (transport_.stopRequested())
        return fail(QStringLiteral("The transfer was stopped."));
    const QByteArray tag = nextTag();
    if (!transport_.writeLine(tag + " FETCH " + QByteArray::number(n) + " (" + item + ")"))
        return fail(transport_.errorString());
    // The item is kept as a bare pointer and read again in finishFetch, so it must live until
    // then; the callers here pass string literals.
    pending_ = PendingFetch{tag, n, item};
    return true;
}

bool ImapClient::finishFetch(ImapValue& value)
{
    // Taken out before reading, so the same fetch cannot be finished twice, even when reading
    // fails.
    const PendingFetch sent = std::exchange(pending_, PendingFetch());
    messageGone_ = false;
    if (sent.number == 0)
        return fail(QStringLiteral("No fetch was sent."));
    QList<ImapResponse> untagged;
    if (!readUntilTagged(sent.tag, &untagged))
        return false;
    const QByteArray number = QByteArray::number(sent.number);
    const int n = sent.number;
    const char* item = sent.item;
    bool found = false;
    for (const ImapResponse& r : std::as_const(untagged)) {
        // * n FETCH (key value key value ...)
        if (r.items.size() < 3 || r.items[0].text != number || !r.items[1].isAtom("FETCH") || !r.items[2].isList())
            continue;
        const QList<ImapValue>& kv = r.items[2].items;
        // Keys and values alternate, hence the step of 2; a key without a value at the end is
        // ignored.
        for (qsizetype i = 0; i + 1 < kv.size(); i += 2)
            if (kv[i].isAtom(item)) {
                value = kv[i + 1];
                found = true;
            }
    }
    if (!found)
        return fail(QStringLiteral("The server sent no %1 for message %2.").arg(QLatin1String(item)).arg(n));
    if (value.kind == ImapValue::Nil) {
        // Lets a caller tell a vanished message from a failed transfer, as both return false.
        messageGone_ = true;
        return fail(QStringLiteral("Message %1 is no longer on the server.").arg(n));
    }
    return true;
}

bool ImapClient::fetchHeader(int n, QByteArray& header)
{
    return startFetchHeader(n) && finishFetchHeader(header);
}

bool ImapClient::startFetchHeader(int n)
{
    return startFetch(n, "RFC822.HEADER");
}

bool ImapClient::finishFetchHeader(QByteArray& header)
{
    header.clear();
    ImapValue v;
    if (!finishFetch(v))
        return false;
    header = v.text;
    return true;
}

bool ImapClient::fetchSize(int n, qint64& size)
{
    size = 0;
    ImapValue v;
    if (!fetchItem(n, "RFC822.SIZE", v))
        return false;
    bool ok = false;
    size = v.text.toLongLong(&ok);
    if (!ok)
        return fail(QStringLiteral("The server sent an invalid size for message %1.").arg(n));
    return true;
}

bool ImapClient::fetchMessage(int n, QByteArray& message)
{
    message.clear();
    ImapValue v;
    // Reset before the fetch, so the transport's count covers this message and not earlier
    // traffic.
    transport_.resetBytesRead();
    if (!fetchItem(n, "RFC822", v))
        return false;
    message = v.text;
    return true;
}

bool ImapClient::storeDeleted(int n)
{
    // This sets the flag and leaves the message in place until expunge(). SILENT asks the server
    // not to send the new flags back.
    return run({{"STORE " + QByteArray::number(n) + " +FLAGS.SILENT (\\Deleted)", false}});
}

bool ImapClient::expunge()
{
    // The removals the server reports while this runs are collected in changes_ by noteUntagged.
    return run({{"EXPUNGE", false}});
}

bool ImapClient::noop()
{
    // Gives the server an occasion to report new or removed messages, which takeMailboxChanges()
    // then returns.
    return run({{"NOOP", false}});
}

bool ImapClient::logout()
{
    if (transport_.stopRequested() || !transport_.isConnected()) {
        transport_.close();
        return fail(transport_.stopRequested() ? QStringLiteral("The transfer was stopped.")
                                               : QStringLiteral("Not connected."));
    }
    const bool ok = run({{"LOGOUT", false}});
    // The connection is closed whether or not the server confirmed the logout.
    transport_.close();
    return ok;
}

}  // namespace vexo
