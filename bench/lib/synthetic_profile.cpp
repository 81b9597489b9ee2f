/*
 * Builds a mail store filled with made-up messages, repeatable from a seed. MakeSyntheticMessage
 * draws one raw message and its matching index head from the caller's generator;
 * GenerateSyntheticProfile stores each message, inserts its head without an index save, then
 * writes folder settings and unread entries and closes the store. GenerateSyntheticProfileInChild
 * does this in a forked process, so the memory used is not counted in the caller's figures. The
 * number and order of random draws fix the content: an extra draw shifts what follows it.
 */
#include "synthetic_profile.h"

#include "core/base/daynumber.h"
#include "core/mime/mime_message.h"
#include "core/profile/folder_settings.h"
#include "core/profile/mail_state.h"
#include "core/state/locks.h"
#include "core/store/mail_store.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <cmath>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace vexo::bench {

namespace {

const char* const kWords[] = {"meeting", "report", "invoice", "update", "project", "weekly", "review",
                              "draft", "budget", "release", "minutes", "plan", "team", "question",
                              "schedule", "travel", "order", "status", "summary", "feedback"};
// A repeated entry raises its share: Inbox holds three of the ten places, so about 30% of the
// mails land there.
const char* const kFolders[] = {"Inbox\\", "Inbox\\", "Inbox\\", "Archive\\", "Lists\\Qt\\", "Lists\\Debian\\",
                                "Sent\\", "Work\\Projects\\", "Spam\\", "Deleted\\"};
const char* const kAccounts[] = {"Work", "Private", "Lists"};
const char* const kDomains[] = {"example.org", "example.com", "mail.example.net", "lists.example.org"};

QByteArray Word(QRandomGenerator& rng)
{
    return kWords[rng.bounded(int(std::size(kWords)))];
}

QByteArray Address(QRandomGenerator& rng)
{
    return "user" + QByteArray::number(rng.bounded(5000)) + "@" + kDomains[rng.bounded(int(std::size(kDomains)))];
}

QByteArray Text(QRandomGenerator& rng, int bytes)
{
    QByteArray out;
    out.reserve(bytes + 80);
    int col = 0;
    while (out.size() < bytes) {
        const QByteArray w = Word(rng);
        out += w;
        col += int(w.size()) + 1;
        if (col > 70) {
            out += "\r\n";
            col = 0;
        } else {
            out += ' ';
        }
    }
    return out + "\r\n";
}

// Body sizes spread like real mail: most a few KiB, a long tail up to ~100 KiB.
int BodySize(QRandomGenerator& rng)
{
    // Box-Muller turns two uniform draws into a normal value; the lower bound keeps log away from
    // 0. The exponential centres the sizes on e^8, about 2,981 bytes; a normal value of 1 gives
    // e^8.9, about 7,332, and the clamp holds the result within 200 to 100,000.
    const double u = std::max(1e-9, rng.generateDouble());
    const double v = rng.generateDouble();
    const double normal = std::sqrt(-2 * std::log(u)) * std::cos(2 * M_PI * v);
    return int(std::clamp(std::exp(8.0 + 0.9 * normal), 200.0, 100000.0));
}

QByteArray Base64Lines(QRandomGenerator& rng, int bytes)
{
    QByteArray bin(bytes, Qt::Uninitialized);
    for (auto& c : bin)
        c = char(rng.bounded(256));
    const QByteArray b64 = bin.toBase64();
    QByteArray out;
    out.reserve(b64.size() + b64.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < b64.size(); i += 76)
        out += b64.mid(i, 76) + "\r\n";
    return out;
}

}  // namespace

QByteArray MakeSyntheticMessage(QRandomGenerator& rng, int index, bool withAttachment, TMailFile& head,
                                const SyntheticProfileOptions* markers)
{
    // Without markers the interval is 0, and the every > 0 tests below then also keep the modulo
    // from dividing by 0.
    const int every = markers ? markers->markerEvery : 0;
    const QByteArray from = Address(rng);
    const QByteArray to = Address(rng);
    QByteArray subject = Word(rng) + " " + Word(rng) + " #" + QByteArray::number(index);
    // With an interval of 100, mails 50, 150 and 250 carry the subject marker and mails 0, 100 and
    // 200 the body marker, so the two sets do not overlap.
    if (every > 0 && index % every == every / 2)
        subject += " " + markers->subjectMarker;
    const QByteArray messageId = "<" + QByteArray::number(index) + "." + QByteArray::number(rng.generate()) + "@bench>";
    // The day number grows by 0.025 per index, 40 mails to a day, plus a random time of day: index
    // 100,000 falls on day 45,500. The random part can put a mail after its successor, so the
    // dates are not strictly ascending.
    const double date = 43000 + index * (2500.0 / 100000) + rng.bounded(86400) / 86400.0;

    head = TMailFile();
    head.Subject = subject;
    head.ToAddress = to;
    head.MailDate = date;
    head.FromAddress = from;
    head.Account = kAccounts[rng.bounded(int(std::size(kAccounts)))];
    head.Folder = kFolders[rng.bounded(int(std::size(kFolders)))];
    // Four digits in front, from 1000 to 9999 and starting over at index 9,000; bench_store cuts
    // them off with mid(4), so their width must stay.
    head.MailId = QByteArray::number(1000 + index % 9000) + messageId;
    head.Charset = "utf-8";
    head.Priority = 3;

    QByteArray m;
    m += "Return-Path: <" + from + ">\r\n";
    m += "Received: from mx.example.net by mail.example.org; Mon, 1 Jan 2024 10:00:00 +0000\r\n";
    m += "From: " + from + "\r\nTo: " + to + "\r\nSubject: " + subject + "\r\n";
    m += "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\nMessage-ID: " + messageId + "\r\nMIME-Version: 1.0\r\n";
    QByteArray text = Text(rng, BodySize(rng));
    if (every > 0 && index % every == 0)
        text += "see the " + markers->bodyMarker + " notes\r\n";
    if (!withAttachment) {
        m += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + text;
        return m;
    }
    const QByteArray name = Word(rng) + "-" + QByteArray::number(index) + ".pdf";
    head.Attachments = {name};
    m += "Content-Type: multipart/mixed; boundary=\"bench-outer\"\r\n\r\n";
    m += "--bench-outer\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + text;
    // The text before this ends in CRLF, with or without the body marker, so the boundary starts
    // on a line of its own.
    m += "--bench-outer\r\nContent-Type: application/pdf; name=\"" + name + "\"\r\n";
    m += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n";
    m += "Content-Transfer-Encoding: base64\r\n\r\n";
    m += Base64Lines(rng, 20000 + int(rng.bounded(280000)));
    m += "--bench-outer--\r\n";
    return m;
}

QList<QByteArray> SyntheticFolderNames(int count)
{
    QList<QByteArray> names;
    for (int i = 1; i <= count; ++i)
        names << "Folder " + QByteArray::number(i).rightJustified(3, '0') + "\\";
    return names;
}

bool GenerateSyntheticProfile(const QString& dataFolder, const SyntheticProfileOptions& options,
                              SyntheticProfileStats* stats, QString* error)
{
    QElapsedTimer timer;
    timer.start();
    ProgramLocks locks;
    MailStore store(dataFolder, options.programPassword, locks);
    if (!store.Open(error))
        return false;
    QRandomGenerator rng(options.seed);
    // Folders and unread marks from a generator of their own: the mails stay the same.
    QRandomGenerator placement(options.seed + 1);
    QList<TMailFile> unread;
    SyntheticProfileStats s;
    for (int i = 0; i < options.mailCount; ++i) {
        const bool attach = rng.generateDouble() < options.attachmentShare;
        TMailFile head;
        QByteArray raw = MakeSyntheticMessage(rng, i, attach, head, &options);
        // The message has already drawn a folder from rng; replacing it here leaves that sequence,
        // and so the later mails, as they are.
        if (!options.folders.isEmpty())
            head.Folder = options.folders.at(placement.bounded(int(options.folders.size())));
        bool ok;
        if (attach) {
            auto msg = MimeMessage::parse(raw);
            ok = store.StoreReceivedMessage(head, *msg, raw, error);
            ++s.withAttachment;
        } else {
            ok = store.AppendStreamToMailDat(head, raw, error);
        }
        if (!ok)
            return false;
        store.InsertMailHead(head, IndexSave::None);
        if (options.unreadShare > 0 && placement.generateDouble() < options.unreadShare)
            unread << head;
        ++s.mails;
    }
    if (!options.folders.isEmpty()) {
        FolderSettingsStore folders(dataFolder + QStringLiteral("/") + QLatin1String(kFolderSettingsFile));
        for (const QByteArray& path : options.folders) {
            const WriteResult written = folders.AddFolderSettings(path);
            if (!written) {
                if (error)
                    *error = written.error;
                return false;
            }
        }
    }
    if (!unread.isEmpty()) {
        MailStateRegistries registries(dataFolder, locks);
        const WriteResult written = registries.AddUnreadEntries(unread);
        if (!written) {
            if (error)
                *error = written.error;
            return false;
        }
        s.unread = int(unread.size());
    }
    const WriteResult saved = store.Close();
    if (!saved) {
        if (error)
            *error = saved.error;
        return false;
    }
    // The sizes are read after Close, so they include what closing the store writes.
    s.mailDatBytes = QFileInfo(store.mailDatPath()).size();
    s.mailHeadBytes = QFileInfo(store.mailHeadPath()).size();
    s.seconds = timer.elapsed() / 1000.0;
    if (stats)
        *stats = s;
    return true;
}

bool GenerateSyntheticProfileInChild(const QString& dataFolder, const SyntheticProfileOptions& options,
                                     const std::function<void(const SyntheticProfileStats&)>& report)
{
    // fork copies unwritten stdout text into the child, whose own flush would print it a second
    // time.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        SyntheticProfileStats stats;
        QString error;
        if (!GenerateSyntheticProfile(dataFolder, options, &stats, &error)) {
            std::fprintf(stderr, "generation failed: %s\n", qPrintable(error));
            _exit(1);
        }
        // Runs in the child, so what it prints shows up, but changes to the caller's variables are
        // lost.
        if (report)
            report(stats);
        std::fflush(stdout);
        // Leaving by _exit instead of returning keeps the child out of the caller's code, where
        // its copy of a ScratchFolder would remove the new profile. _exit does not flush stdio,
        // hence the flush before it.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal counts as failed, as does a non-zero exit code.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace vexo::bench
