#pragma once
// POP3 client over our transport: the greeting, USER/PASS or APOP, STAT, TOP n 0, LIST n,
// RETR n, DELE n, NOOP, QUIT. Multi-line answers come back in the dot-stuffed form the store
// keeps (every line followed by CR LF, the server's dot-stuffing kept, the end marker left out;
// see core/base/dot_stuffing.h): its readers remove one dot. After a stop nothing more is sent, QUIT included, so deletions
// asked for in the session are not committed.

#include "transport/net/transport.h"

#include <QByteArray>
#include <QString>
#include <atomic>

namespace vexo {

class Pop3Client {
public:
    explicit Pop3Client(std::atomic<bool>& stopFlag);

    Transport& transport() { return transport_; }

    // Connects, reads the greeting and logs in: APOP when `apop` is set (the greeting must carry
    // a time stamp), else USER and PASS.
    bool connect(const ConnectionSettings& settings, const QByteArray& user, const QByteArray& password, bool apop);
    bool stat(int& count, qint64& size);
    // TOP n lines: the header (and `lines` body lines).
    bool top(int n, int lines, QByteArray& text);
    // The same in two steps: the command goes out now, its answer is read by finishTop (and
    // nothing else may be sent in between). The caller works meanwhile while the server answers.
    bool startTop(int n, int lines);
    bool finishTop(QByteArray& text);
    // LIST n: the message's size in octets.
    bool list(int n, qint64& size);
    // RETR n; the transport's byte count (onProgress) starts again at 0 for it.
    bool retr(int n, QByteArray& message);
    bool dele(int n);
    bool noop();
    // QUIT (which commits the deletions) and close. After a stop only the close.
    bool quit();
    void close() { transport_.close(); }

    bool isConnected() const { return transport_.isConnected(); }
    QString errorString() const { return error_; }
    // The last status line from the server.
    const QByteArray& lastStatus() const { return status_; }
    // The server refused the user name or password.
    bool loginFailed() const { return loginFailed_; }

private:
    bool command(const QByteArray& line);
    bool send(const QByteArray& line);
    bool readStatus();
    bool fail(const QString& text);

    Transport transport_;
    QByteArray greeting_;
    QByteArray status_;
    QString error_;
    bool loginFailed_ = false;
};

}  // namespace vexo
