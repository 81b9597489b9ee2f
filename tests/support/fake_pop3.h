#pragma once
// Scripts of the scripted fake server (support/servers.h, FakeServer) for a POP3 mailbox, and a
// wait for a command to arrive there.

#include "core/base/dot_stuffing.h"
#include "support/servers.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

namespace vexo::test {

// Waits (up to 20 s) until the server has received the command line.
inline bool WaitForCommand(const FakeServer& server, const QByteArray& command)
{
    QElapsedTimer t;
    t.start();
    while (!server.commands().contains(command) && t.elapsed() < 20000)
        QThread::msleep(20);
    return server.commands().contains(command);
}

// One rule of a script: the reply to a line matching `match`, with an optional action.
inline QJsonObject Rule(const QString& match, const QByteArray& reply, const char* action = nullptr, int bytes = 0)
{
    // The server ends every line of a reply with CR LF itself.
    QByteArray lines = reply;
    lines.replace("\r\n", "\n");
    QJsonObject o{{"match", match}, {"reply", QString::fromLatin1(lines)}};
    if (action)
        o.insert(QStringLiteral("action"), QString::fromLatin1(action));
    if (bytes)
        o.insert(QStringLiteral("bytes"), bytes);
    return o;
}

// A POP3 mailbox of these messages (number i holds mails[i - 1]); `extra` rules come first.
inline QByteArray Pop3Script(const QList<QByteArray>& mails, const QList<QJsonObject>& extra = {})
{
    const int count = int(mails.size());
    QJsonArray rules;
    for (const QJsonObject& o : extra)
        rules.append(o);
    rules.append(Rule("^USER ", "+OK"));
    rules.append(Rule("^PASS ", "+OK logged in"));
    rules.append(Rule("^STAT$", "+OK " + QByteArray::number(count) + " 1000"));
    for (int i = 1; i <= count; ++i) {
        const QByteArray m = mails[i - 1];
        const QByteArray stuffed = AddDotStuffing(m);
        const QByteArray header = m.left(m.indexOf("\r\n\r\n") + 4);
        rules.append(Rule("^TOP " + QString::number(i) + " 0$", "+OK\r\n" + header + "."));
        rules.append(Rule("^LIST " + QString::number(i) + "$", "+OK " + QByteArray::number(i) + " " +
                                                                  QByteArray::number(m.size())));
        rules.append(Rule("^RETR " + QString::number(i) + "$", "+OK\r\n" + stuffed + "."));
        rules.append(Rule("^DELE " + QString::number(i) + "$", "+OK deleted"));
    }
    rules.append(Rule("^QUIT$", "+OK bye", "close"));
    QJsonObject script{{"greeting", "+OK ready"}, {"rules", rules}, {"default", "-ERR unknown"}};
    return QJsonDocument(script).toJson();
}

}  // namespace vexo::test
