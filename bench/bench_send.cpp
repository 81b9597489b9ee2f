// Builds and sends 1,000 mails of mixed shapes (every 50th with a 5 MB attachment) to a local
// aiosmtpd; prints mails per second and MB/s for building and for sending.

#include "lib/bench_util.h"
#include "transport/send/net_smtp_session.h"
#include "transport/send/outgoing_mail.h"
#include "transport/send/send_mail.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <memory>
#include <vector>

using namespace vexo;

namespace {

// Main starts the Python mail server as a child process, waits for the port it writes to a file,
// builds every message, then sends them all over the loopback address. Building and sending are
// separate passes with the finished messages held in between, so neither time contains the other,
// and the peak memory includes the whole set. The script is found from the path of this source
// file, so the source tree must still be in place when the program runs.
QString HarnessScript()
{
    return QFileInfo(QStringLiteral(__FILE__)).absoluteDir().absoluteFilePath(
        QStringLiteral("../tests/harness/smtp_server.py"));
}

// The generator starts from the same seed on each call, so the contents repeat from run to run and
// a shorter file equals the start of a longer one. The last block is cut to fit: 20000 bytes are
// the front of one 65536-byte block, while 5 MiB are exactly 80 blocks.
void WriteFile(const QString& path, qint64 size)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QByteArray block(1 << 16, '\0');
    QRandomGenerator gen(42);
    for (qint64 done = 0; done < size; done += block.size()) {
        for (char& c : block)
            c = char(gen.bounded(256));
        f.write(block.constData(), std::min<qint64>(block.size(), size - done));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 1000;
    bench::ScratchFolder scratch;
    const QString folder = scratch.path();
    QDir().mkpath(folder + QStringLiteral("/record"));

    QProcess server;
    const QString portFile = folder + QStringLiteral("/port");
    server.start(QStringLiteral("/usr/bin/python3"),
                 {HarnessScript(), QStringLiteral("--port-file"), portFile, QStringLiteral("--record-dir"),
                  folder + QStringLiteral("/record")});
    quint16 port = 0;
    // Looks every 100 ms, for about 20 s at most. A file that is absent, empty or not yet a number
    // leaves the port at 0, and the loop goes on.
    for (int i = 0; i < 200 && port == 0; ++i) {
        QThread::msleep(100);
        QFile f(portFile);
        if (f.open(QIODevice::ReadOnly))
            port = quint16(f.readAll().trimmed().toUInt());
    }
    if (port == 0) {
        std::fprintf(stderr, "aiosmtpd did not start: %s\n", server.readAllStandardError().constData());
        return 1;
    }

    const QString small = folder + QStringLiteral("/notes.txt");
    const QString big = folder + QStringLiteral("/big.bin");
    const QString pic = folder + QStringLiteral("/pic.jpg");
    WriteFile(small, 20000);
    WriteFile(big, 5 * 1024 * 1024);
    WriteFile(pic, 60000);

    TMailAccount account;
    account.AccountName = "Bench";
    account.DisplayName = "Bench";
    account.MailAddress = "bench@example.org";
    account.SmtpHost = "127.0.0.1";
    account.SmtpPort = port;

    QList<QByteArray> body;
    // The literal is split before "e." because a hex escape takes in every hex digit that follows:
    // "\x9fe" would be read as one value too large for a char.
    for (int i = 0; i < 60; ++i)
        body << "Line " + QByteArray::number(i) + " of the mail body with some words: Gr\xc3\xbc\xc3\x9f" "e.";
    const QByteArray html = "<html><body><p>" + body.join("<br>") + "</p><img src=\"file://"
        + pic.toUtf8() + "\"></body></html>";

    std::vector<std::unique_ptr<OutgoingMessage>> messages;
    messages.reserve(count);
    qint64 builtBytes = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        // The shapes are 0 plain, 1 plain with attachment, 2 HTML, 3 HTML with picture, 4 HTML
        // with attachment and 5 HTML with both. Since 6 is even, charset 0 goes with the even
        // shapes and 1 with the odd ones.
        const int shape = i % 6;
        OutgoingMailInput in;
        in.to = "rcpt" + QByteArray::number(i) + "@example.org";
        in.cc = "cc@example.org";
        in.subject = "Bench mail " + QByteArray::number(i);
        in.plainLines = body;
        in.htmlLines = {html};
        in.account = account;
        in.charset = i % 2;
        in.html = shape >= 2;
        if (shape == 3 || shape == 5)
            in.relatedFiles = {pic};
        if (shape == 1 || shape == 4 || shape == 5)
            in.attachments = small.toUtf8();
        // Overrides the choice above: mail 100 has shape 4 and gets the big file in place of the
        // small one, and mail 0 gets it though its shape has no attachment.
        if (i % 50 == 0)
            in.attachments = big.toUtf8();
        PreparedMail p = PrepareOutgoingMail(in, OutgoingMailOptions());
        if (!p.message) {
            std::fprintf(stderr, "build failed: %s\n", qPrintable(p.status));
            return 1;
        }
        // Has to come before the move, which empties p.message. Turning the message into bytes is
        // thereby part of the build time.
        builtBytes += p.message->toBytes().size();
        messages.push_back(std::move(p.message));
    }
    const double buildSeconds = timer.nsecsElapsed() / 1e9;

    SendEnvironment env;
    env.newSession = NetSmtpSessionFactory();
    int failed = 0;
    timer.restart();
    // The result is an error text, and an empty one means the mail was sent. A failure is counted
    // and the run goes on.
    for (const auto& m : messages)
        if (!SendMailWithAccount(*m, account, env).isEmpty())
            ++failed;
    const double sendSeconds = timer.nsecsElapsed() / 1e9;

    server.terminate();
    server.waitForFinished(10000);

    // Here a MB is 1,048,576 bytes. The size is that of the built messages, so the send throughput
    // leaves out what the SMTP dialogue adds.
    const double mb = builtBytes / (1024.0 * 1024.0);
    bench::PrintFigure("mails", count, "mails");
    bench::PrintFigure("message bytes", mb, "MB");
    bench::PrintFigure("build rate", count / buildSeconds, "mails/s");
    bench::PrintFigure("build throughput", mb / buildSeconds, "MB/s");
    bench::PrintFigure("send rate", count / sendSeconds, "mails/s");
    bench::PrintFigure("send throughput", mb / sendSeconds, "MB/s");
    bench::PrintFigure("send failures", failed, "mails");
    bench::PrintFigure("peak memory", bench::PeakMemoryKiB() / 1024.0, "MiB");
    return 0;
}
