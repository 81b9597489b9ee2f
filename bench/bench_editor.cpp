// The mail editor, offscreen in a logged-in program: the time from the reply command to an editor
// ready for typing (its body loaded and in design mode), for a 10 KB plain mail and for a 2 MB
// HTML mail with pictures; and the time to send a typed mail of 1 MB to a local aiosmtpd from the
// editor (the Send command until the send thread's end handler has run) beside the headless send
// of the same mail (PrepareOutgoingMail and SendMailWithAccount on the same lines).

#include "lib/bench_util.h"

#include "compose/editor/editor_text.h"
#include "compose/editor/html_to_text.h"
#include "core/base/linefile.h"
#include "core/login/user_data.h"
#include "core/profile/account_store.h"
#include "core/profile/settings_file.h"
#include "core/state/app_state.h"
#include "core/state/session.h"
#include "core/state/user_prompt.h"
#include "core/store/mail_store.h"
#include "support/servers.h"
#include "transport/send/auto_answer.h"
#include "transport/send/net_smtp_session.h"
#include "transport/send/outgoing_mail.h"
#include "transport/send/send_mail.h"
#include "ui/browser/mail_browser_setup.h"
#include "ui/compose/editor_window.h"
#include "ui/compose/editor_windows.h"
#include "ui/compose/html_editor.h"
#include "ui/mainwindow/main_window.h"
#include "ui/startup/program.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vexo;
using namespace vexo::bench;

namespace {

// Pumps this thread's events in slices of up to 5 ms until done() holds or ms have passed, so
// queued signals and page loads go on while the benchmark waits. done() runs at least twice, once
// in the loop and once for the result, so it must have no side effects. A condition met in the
// last slice still counts as met.
bool WaitFor(const std::function<bool()>& done, int ms = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return done();
}

// Sorts its own copy, so the caller's order stays. With an even count it takes the upper of the
// two middle values: of 10 times it returns the sixth. An empty vector gives 0.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The seed fixes the text, so repeated runs measure the same mail. The bound 14 is the number of
// entries in words and must change with it. On average one word in twelve ends a line. The last
// word may carry the result a few bytes past the requested size.
QByteArray Words(int bytes, quint32 seed)
{
    static const char* const words[] = {"mail", "the", "quarterly", "figures", "of", "our", "region",
                                        "shows", "growth", "and", "a", "few", "open", "questions"};
    QRandomGenerator rng(seed);
    QByteArray out;
    while (out.size() < bytes) {
        out += words[rng.bounded(14)];
        out += rng.bounded(12) == 0 ? ".\r\n" : " ";
    }
    return out;
}

QByteArray PlainMail()
{
    return "From: bob@example.org\r\nTo: bench@example.org\r\nSubject: Plain\r\nMessage-ID: <plain@example.org>\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n\r\n" + Words(10 * 1024, 1) + "\r\n";
}

// About 2 MB: an HTML body of 600 KB and ten pictures of 100 KB, base64.
QByteArray HtmlMail()
{
    QByteArray html = "<html><body>";
    // Each src names the Content-ID of a picture part written below: cid:pic0@x belongs to
    // <pic0@x>. Change both together, or the body no longer refers to its pictures. The seeds 10
    // to 19 give each paragraph different text.
    for (int i = 0; i < 10; ++i)
        html += "<p><img src=\"cid:pic" + QByteArray::number(i) + "@x\"></p><p>" + Words(60 * 1024, 10 + i) + "</p>";
    html += "</body></html>";
    QByteArray m = "From: bob@example.org\r\nTo: bench@example.org\r\nSubject: Big\r\nMessage-ID: <big@example.org>\r\n"
                   "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"rel\"\r\n\r\n--rel\r\n"
                   "Content-Type: text/html; charset=utf-8\r\n\r\n" + html + "\r\n";
    QRandomGenerator rng(7);
    for (int i = 0; i < 10; ++i) {
        QByteArray picture(100 * 1024, '\0');
        for (char& c : picture)
            c = char(rng.bounded(256));
        m += "--rel\r\nContent-Type: image/png; name=\"pic" + QByteArray::number(i) + ".png\"\r\n"
             "Content-Transfer-Encoding: base64\r\nContent-ID: <pic" + QByteArray::number(i) + "@x>\r\n\r\n";
        const QByteArray b64 = picture.toBase64();
        // Base64 turns the 102,400 bytes of a picture into 136,536 characters, which makes 1,797
        // lines; the last holds 40 characters, as mid() stops at the end. With line ends that is
        // about 140 KB a picture, so the ten add about 1.4 MB to the HTML.
        for (qsizetype p = 0; p < b64.size(); p += 76)
            m += b64.mid(p, 76) + "\r\n";
    }
    return m + "--rel--\r\n";
}

MailKey Store(Program& program, const QByteArray& source, const QByteArray& subject, int n,
              const QList<QByteArray>& attachments)
{
    TMailFile m;
    m.Subject = subject;
    m.ToAddress = "bench@example.org";
    m.MailDate = 45000 + n;
    m.FromAddress = "bob@example.org";
    m.Account = "Bench";
    m.Folder = "Inbox\\";
    m.MailId = "1000<" + subject + "@example.org>";
    m.Attachments = attachments;
    m.IsHtml = source.contains("text/html");
    MailStore& store = *program.data->mailStore;
    // The body is appended before the index record goes in, so the index does not list a mail
    // whose bytes are still to be written.
    store.AppendStreamToMailDat(m, source);
    // The index lock is taken only after the append and is held until the function returns, which
    // covers the insert and the making of the key.
    LockGuard guard(program.session->locks().mailIndex);
    store.InsertMailHead(m, IndexSave::None);
    return MailKey::of(m);
}

// From the reply command until the body is loaded and editable.
double ReplyUntilReady(EditorWindows& editors, const MailKey& key)
{
    QElapsedTimer t;
    t.start();
    // The clock already runs here, so creating the window counts. The browser may not exist yet
    // when the command returns, hence the null test in the condition. No window, or no ready
    // document within 60 seconds, gives -1.
    EditorWindow* w = editors.OpenMailEditor(key, emReply);
    if (!w || !WaitFor([&] { return w->existingBrowser() && w->existingBrowser()->documentReady(); }))
        return -1;
    // Read before close(), so that closing the editor is not part of the figure.
    const double ms = double(t.nsecsElapsed()) / 1e6;
    w->close();
    return ms;
}

// Needs at least 2 runs: the first is taken out below, and the slowest of an empty list cannot be
// read. main() ensures this with its lower limit.
void ReplyRun(const char* name, EditorWindows& editors, const MailKey& key, int runs)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(ReplyUntilReady(editors, key));
    char label[160];
    std::snprintf(label, sizeof label, "reply to %s until ready for typing: first", name);
    PrintFigure(label, times.front(), "ms");
    // The first reply bears the one-time start-up costs, so it is printed alone and kept out of
    // the median and the slowest. The default 11 runs leave 10 times.
    times.erase(times.begin());
    std::snprintf(label, sizeof label, "reply to %s until ready for typing: median of %d", name, runs - 1);
    PrintFigure(label, Median(times), "ms");
    std::snprintf(label, sizeof label, "reply to %s until ready for typing: slowest", name);
    PrintFigure(label, *std::max_element(times.begin(), times.end()), "ms");
}

}  // namespace

int main(int argc, char** argv)
{
    // The optional argument is the number of replies for each mail. Text that is not a number
    // becomes 0 and is raised to 2. The number of sends follows from it: 11 replies give 5 sends.
    const int runs = argc > 1 ? std::max(2, atoi(argv[1])) : 11;
    // Must come before the QApplication is constructed, which reads the variable. A platform set
    // from outside is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    PrepareMailBrowsers();
    QApplication application(argc, argv);

    ScratchFolder root;
    // The folder name has to match the name the login hook returns below, since dataRoot is the
    // parent folder.
    const QString profile = root.path() + QStringLiteral("/bench");
    QDir().mkpath(profile);
    AppState app;
    app.programFolder = root.path() + QStringLiteral("/program");
    app.dataRoot = root.path();
    QDir().mkpath(app.programFolder);
    Settings settings = Settings::Defaults(app.programFolder);
    settings.showTipOfTheDay = false;
    settings.scanStoreAtStart = false;
    settings.currentFolder = "Inbox\\";
    SaveSettings(profile, settings);

    test::SmtpTestServer server;
    if (!server.start()) {
        std::fprintf(stderr, "aiosmtpd did not start: %s\n", qPrintable(server.error()));
        return 1;
    }

    // Answers prompts in place of a user, so that none waits for input. Program keeps only a
    // pointer to it, so it is declared first and destroyed after program.
    FixedAnswerPrompt prompt(PromptAnswer::No);
    Program program(app, PlatformServices{});
    program.prompt = &prompt;
    program.hooks.loginUser = [](AppState&, const QString&) { return LoginOutcome{true, QStringLiteral("bench"), QByteArray()}; };
    auto* main = static_cast<MainWindow*>(program.createWindow(QStringLiteral("Form1")));
    program.createWindow(QStringLiteral("Form17"));
    program.createWindow(QStringLiteral("VEditor"));
    program.StartProgram();
    // The code below dereferences program.data, so a start that ended without a login stops here.
    if (program.exitRequested() || !program.data)
        return 1;
    program.FinishStartup();
    main->resize(1000, 700);
    main->show();
    EditorWindows* editors = FindEditorWindows(program);

    // One account for both ways of sending: the editor finds the saved copy by its name, and the
    // headless sends use this object, so both reach the same local server.
    TMailAccount account;
    account.AccountName = "Bench";
    account.DisplayName = "Bench";
    account.MailAddress = "bench@example.org";
    account.SmtpHost = "127.0.0.1";
    account.SmtpPort = server.port();
    account.TimeOut = 60000;
    account.SentFolder = "Sent\\";
    account.ToSendFolder = "To Send\\";
    account.IncomingFolder = "Inbox\\";
    program.data->accounts->SaveAccount(account);

    const MailKey plain = Store(program, PlainMail(), "plain", 1, {});
    QList<QByteArray> pictures;
    for (int i = 9; i >= 0; --i)
        pictures << "pic" + QByteArray::number(i) + ".png";
    const QByteArray big = HtmlMail();
    PrintFigure("HTML mail size", double(big.size()) / 1048576.0, "MB");
    const MailKey html = Store(program, big, "big", 2, pictures);

    ReplyRun("a 10 KB plain mail", *editors, plain, runs);
    ReplyRun("a 2 MB HTML mail with pictures", *editors, html, runs);

    // A typed mail of 1 MB: paragraphs of words with some bold ones.
    QString document = QStringLiteral("<html><head></head><body>");
    // Words() ends its lines with CRLF, so each line becomes a paragraph; those numbered 0, 5, 10
    // and so on are set in bold.
    const QStringList paragraphs = QString::fromUtf8(Words(1024 * 1024, 99)).split(QStringLiteral("\r\n"));
    for (int i = 0; i < paragraphs.size(); ++i)
        document += (i % 5 == 0 ? QStringLiteral("<b>") + paragraphs[i] + QStringLiteral("</b>") : paragraphs[i])
            + QStringLiteral("<br>");
    document += QStringLiteral("</body></html>");

    // From the editor: the Send command until the end handler has run (the sent copy filed).
    const int sends = std::max(3, runs / 2);
    std::vector<double> editorSends, sourceReads, handOffs;
    QList<QByteArray> htmlLines, plainLines;
    for (int i = 0; i < sends; ++i) {
        const int slot = editors->OpenNewMailEditor(QStringLiteral("dora@example.org"), QStringLiteral("Big typed mail"), QString());
        EditorWindow* w = editors->window(slot);
        w->accountBox()->setCurrentText(QStringLiteral("Bench"));
        w->plainTextBox()->setChecked(false);
        w->LoadBrowserHTML(document, {});
        WaitFor([&] { return w->existingBrowser()->documentReady(); });
        // Its parts on their own: reading the document from the engine, and the lines made of it.
        QString source;
        QElapsedTimer t;
        t.start();
        // The engine delivers the source through the callback, possibly later, so events are
        // pumped until the string is filled.
        w->documentSource([&](const QString& s) { source = s; });
        WaitFor([&] { return !source.isEmpty(); });
        sourceReads.push_back(double(t.nsecsElapsed()) / 1e6);
        t.start();
        // Both lists are declared outside the loop: those of the last round are what the headless
        // sends below use.
        htmlLines.clear();
        for (const QByteArray& line : SplitLines(LinkDocumentFiles(source, {}).toUtf8()))
            htmlLines << line;
        plainLines = DocumentBodyLines(source);
        handOffs.push_back(double(t.nsecsElapsed()) / 1e6);

        bool ended = false, ok = false;
        // Connected before SendMail(), so that an early end is not missed. The lambda refers to
        // locals of this round, so it is disconnected before they go out of scope.
        auto c = QObject::connect(w, &EditorWindow::sendEnded, [&](bool succeeded) {
            ended = true;
            ok = succeeded;
        });
        // Times the whole command. The two parts above were measured beforehand in separate
        // passes, so they show the size of those steps and are not cut out of this time.
        t.start();
        w->SendMail();
        WaitFor([&] { return ended; });
        editorSends.push_back(double(t.nsecsElapsed()) / 1e6);
        QObject::disconnect(c);
        // A send that does not end within the wait leaves ok false and stops here too.
        if (!ok) {
            std::fprintf(stderr, "the editor's send failed\n");
            return 1;
        }
        // Lets this window disappear before the next round starts its clocks.
        WaitFor([&] { return !w->isVisible(); });
    }
    PrintFigure("typed mail of 1 MB, HTML source", double(htmlLines.join("\r\n").size()) / 1048576.0, "MB");

    // Headless: the same lines built and sent, and the same with the sent copy filed.
    std::vector<double> headlessSends, headlessFiled;
    for (int i = 0; i < 2 * sends; ++i) {
        // Turns alternate, so both variants meet the same conditions: with 5 sends, turns 0, 2, 4,
        // 6 and 8 only send, and the odd ones also file the copy. Building the mail is timed in
        // both.
        const bool file = i % 2 == 1;
        QElapsedTimer t;
        t.start();
        OutgoingMailInput in;
        in.to = "dora@example.org";
        in.subject = "Big typed mail";
        in.htmlLines = htmlLines;
        in.plainLines = plainLines;
        in.account = account;
        in.html = true;
        OutgoingMailOptions options;
        options.dataFolder = program.session->dataFolder();
        PreparedMail prepared = PrepareOutgoingMail(in, options);
        SendEnvironment env;
        env.newSession = NetSmtpSessionFactory();
        // Without a message the status from the preparation is reported instead. An empty status
        // means success.
        const QString status = prepared.message ? SendMailWithAccount(*prepared.message, account, env) : prepared.status;
        if (!status.isEmpty()) {
            std::fprintf(stderr, "the headless send failed: %s\n", qPrintable(status));
            return 1;
        }
        if (file) {
            TMailFile record = prepared.sentRecord;
            record.Folder = account.SentFolder;
            FileMailCopy(*program.data->mailStore, record, prepared.message->toStoredBytes());
        }
        (file ? headlessFiled : headlessSends).push_back(double(t.nsecsElapsed()) / 1e6);
    }
    PrintFigure("send of a typed 1 MB mail from the editor: median", Median(editorSends), "ms");
    PrintFigure("  of it: reading the document from the engine", Median(sourceReads), "ms");
    PrintFigure("  of it: the hand-off's text and HTML lines", Median(handOffs), "ms");
    PrintFigure("headless send of the same mail: median", Median(headlessSends), "ms");
    PrintFigure("headless send and filing of the sent copy: median", Median(headlessFiled), "ms");
    // The divisor is the send without filing, while the editor's time includes it. The floor of 1
    // ms keeps the division defined.
    PrintFigure("editor send / headless send", Median(editorSends) / std::max(1.0, Median(headlessSends)), "x");
    PrintFigure("peak memory", double(PeakMemoryKiB()) / 1024.0, "MiB");
    return 0;
}
