#pragma once
// IMAP4 client over our transport: LOGIN, LIST "" *, SELECT, FETCH n (RFC822.HEADER),
// FETCH n (RFC822.SIZE), FETCH n (RFC822), STORE n +FLAGS.SILENT (\Deleted), EXPUNGE, NOOP,
// LOGOUT. Arguments go out as quoted strings, or as literals when they hold bytes a quoted
// string cannot carry. After a stop nothing more is sent.

#include "transport/imap/imap_parser.h"
#include "transport/net/transport.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>

namespace vexo {

struct ImapMailbox {
    QByteArray name;       // as the server names it (modified UTF-7 left as it is)
    QByteArray delimiter;  // empty when the server has none (NIL)
    QList<QByteArray> flags;
    bool selectable() const;
};

// An untagged report of the selected mailbox changing: "* n EXPUNGE" (message n is gone and the
// numbers above it move down by one) or "* n EXISTS" (the mailbox now holds n messages).
struct ImapMailboxChange {
    enum Kind { Expunge, Exists };
    Kind kind = Expunge;
    qint64 number = 0;
};

class ImapClient {
public:
    explicit ImapClient(std::atomic<bool>& stopFlag);

    Transport& transport() { return transport_; }

    // Connects, reads the greeting and sends LOGIN (unless the greeting was PREAUTH).
    bool connect(const ConnectionSettings& settings, const QByteArray& user, const QByteArray& password);
    // LIST "" *: every mailbox, in the server's order.
    bool list(QList<ImapMailbox>& mailboxes);
    // SELECT: `exists` is the mailbox's message count. The changes of the mailbox before start
    // again from there.
    bool select(const QByteArray& mailbox, int& exists);
    // The header, size or whole message of message n. When the server answers NIL (the message
    // was expunged by another client and the server has not said so yet) the fetch fails and
    // messageGone() is set.
    bool fetchHeader(int n, QByteArray& header);
    // The same in two steps: the FETCH goes out now, its answer is read by finishFetchHeader (and
    // nothing else may be sent in between). The caller works meanwhile while the server answers.
    bool startFetchHeader(int n);
    bool finishFetchHeader(QByteArray& header);
    // The message number of a fetch sent and not read yet, 0 when none.
    int pendingFetch() const { return pending_.number; }
    bool fetchSize(int n, qint64& size);
    // The message as the server holds it, byte for byte; the transport's byte count (onProgress)
    // starts again at 0 for it.
    bool fetchMessage(int n, QByteArray& message);
    bool storeDeleted(int n);
    bool expunge();
    bool noop();
    // LOGOUT and close; after a stop only the close.
    bool logout();
    void close() { transport_.close(); }

    bool isConnected() const { return transport_.isConnected(); }
    QString errorString() const { return error_; }
    bool loginFailed() const { return loginFailed_; }
    bool messageGone() const { return messageGone_; }

    // The EXPUNGE and EXISTS reports the server sent since the last call (or the last SELECT), in
    // the order they came, whatever command they came with. Message numbers used after a change
    // must be brought up to date with them first.
    QList<ImapMailboxChange> takeMailboxChanges();

    // How an argument is written into a command: an empty or plain value as a quoted string,
    // anything with CR, LF, NUL or bytes above 127 (or very long) as a literal.
    static bool NeedsLiteral(const QByteArray& value);
    static QByteArray Quoted(const QByteArray& value);

private:
    struct Arg {
        QByteArray text;
        bool astring = false;  // quoted or literal as needed
    };
    // Sends a tagged command and reads until its tagged answer; untagged responses go to
    // `untagged`. True on OK.
    bool run(const QList<Arg>& parts, QList<ImapResponse>* untagged = nullptr);
    QByteArray nextTag();
    // Reads until the tagged answer of `tag`; untagged responses go to `untagged`.
    bool readUntilTagged(const QByteArray& tag, QList<ImapResponse>* untagged);
    bool fetchItem(int n, const char* item, ImapValue& value);
    bool startFetch(int n, const char* item);
    bool finishFetch(ImapValue& value);
    bool fail(const QString& text);
    void noteUntagged(const ImapResponse& response);

    Transport transport_;
    int tagCounter_ = 0;
    QString error_;
    bool loginFailed_ = false;
    bool messageGone_ = false;
    QList<ImapMailboxChange> changes_;
    struct PendingFetch {
        QByteArray tag;
        int number = 0;
        const char* item = nullptr;
    } pending_;
};

}  // namespace vexo
