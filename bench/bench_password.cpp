// A program-password change on a synthetic profile (default 100,000 mails, 1,000 contacts), as
// the options window runs it: the contact file and the journal prepared, the body file and the
// index re-keyed into their work files and swapped in, the contacts swapped, Setup.ini written.
// Held against cp of the same files (Mail.dat, MailHead.dat, Contact.dat) followed by a sync of
// the copies, in paired rounds of alternating order with the disk settled before each step.
//
// Usage: bench_password [mails] [contacts]   (VEXO_BENCH_ROUNDS, VEXO_BENCH_SETTLE_MS)

#include "lib/bench_util.h"
#include "lib/paired_rounds.h"
#include "lib/synthetic_profile.h"

#include "core/login/user_data.h"
#include "core/profile/contact_store.h"
#include "core/profile/settings_file.h"
#include "core/profile/start_password.h"
#include "core/startup/login_upkeep.h"
#include "core/state/app_state.h"
#include "core/state/session.h"
#include "core/state/user_prompt.h"
#include "core/store/mail_store_rewrite.h"
#include "core/upkeep/password_change.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <cstdlib>

using namespace vexo;
using namespace vexo::bench;

namespace {

// cp of the files into `target`, then a sync of each copy; the copies are removed afterwards
// (untimed), so that their blocks are free before the next step.
double CopyAndSync(const QStringList& files, const QString& target)
{
    QDir().mkpath(target);
    QStringList copies;
    QElapsedTimer t;
    t.start();
    for (const QString& f : files) {
        const QString to = target + QFileInfo(f).fileName();
        if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("--sparse=never"), f, to}) != 0)
            return -1;
        copies << to;
    }
    if (QProcess::execute(QStringLiteral("sync"), copies) != 0)
        return -1;
    const double s = t.nsecsElapsed() / 1e9;
    for (const QString& c : copies)
        QFile::remove(c);
    return s;
}

// Where a change's time goes, by the steps it reports (the times of the last change).
QElapsedTimer phaseClock;
QList<std::pair<QByteArray, double>> phases;

void WatchPhases()
{
    auto mark = [](const char* what) { phases.append({what, phaseClock.nsecsElapsed() / 1e9}); };
    SetPasswordChangeObserver([mark](PasswordChangeStep step) {
        switch (step) {
        case PasswordChangeStep::ContactsWritten: mark("contacts re-keyed into ContactNew.dat"); break;
        case PasswordChangeStep::JournalWritten: mark("journal written"); break;
        case PasswordChangeStep::StoreRekeyed: mark("store swapped in"); break;
        case PasswordChangeStep::ContactsInstalled: mark("contacts swapped in"); break;
        case PasswordChangeStep::SettingsWritten: mark("Setup.ini written"); break;
        }
    });
    MailStoreRewrite::setCommitObserver([mark](MailStoreRewrite::CommitStep step) {
        if (step == MailStoreRewrite::CommitStep::BodyWritten)
            mark("body walked and re-keyed into Mail.new");
        if (step == MailStoreRewrite::CommitStep::IndexWritten)
            mark("Mail.new and MailHeadNew.dat synced");
    });
}

void PrintPhases(double total)
{
    double before = 0;
    for (const auto& [what, at] : phases) {
        PrintFigure(("last change: " + what).constData(), at - before, "s");
        before = at;
    }
    PrintFigure("last change: the rest (journal removed)", total - before, "s");
}

}  // namespace

int main(int argc, char** argv)
{
    const int mails = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int contacts = argc > 2 ? std::max(0, std::atoi(argv[2])) : 1000;
    ScratchFolder scratch;
    const QString folder = scratch.path() + QStringLiteral("/Bench/");
    SyntheticProfileOptions options;
    options.mailCount = mails;
    std::printf("bench_password: synthetic profile of %d mails and %d contacts in %s\n", mails, contacts,
                qPrintable(folder));
    if (!GenerateSyntheticProfileInChild(folder, options, [](const SyntheticProfileStats& stats) {
            PrintFigure("generate profile", stats.seconds, "s");
        }))
        return 1;
    QCoreApplication app(argc, argv);

    // Settings with the start password's verifier (no store scan at the login), and the contacts.
    Settings settings = Settings::Defaults(QString());
    settings.scanStoreAtStart = false;
    settings.startPasswordLine = MakeStartPasswordVerifier(options.programPassword);
    if (!SaveSettings(folder, settings)) {
        std::fprintf(stderr, "Setup.ini could not be written\n");
        return 1;
    }
    {
        ContactStore book(folder, options.programPassword);
        if (!book.Open())
            return 1;
        for (int i = 0; i < contacts; ++i) {
            ContactRecord r;
            r.setField(ContactField::Name, "Contact " + QByteArray::number(i));
            r.setField(ContactField::Mail, "contact" + QByteArray::number(i) + "@example.org");
            r.setField(ContactField::Note, "A note of some length about this contact, number " + QByteArray::number(i));
            if (!book.WriteRecord(i, r))
                return 1;
        }
    }
    const QStringList files = {folder + QStringLiteral("Mail.dat"), folder + QStringLiteral("MailHead.dat"),
                               folder + QStringLiteral("Contact.dat")};
    PrintFigure("Mail.dat size", QFileInfo(files[0]).size() / 1048576.0, "MiB");
    PrintFigure("MailHead.dat size", QFileInfo(files[1]).size() / 1048576.0, "MiB");
    PrintFigure("Contact.dat size", QFileInfo(files[2]).size() / 1024.0, "KiB");

    // The login, as the program opens the profile.
    AppState state;
    Session session(state, folder, QByteArray());
    UserData data(session);
    ProgramUserDataHooks hooks;
    FixedAnswerPrompt prompt(PromptAnswer::No);
    if (!OpenUserData(data, options.programPassword, hooks, prompt).opened()) {
        std::fprintf(stderr, "the profile did not open\n");
        return 1;
    }
    Settings loaded = Settings::Defaults(QString());
    LoadSettings(folder, QString(), loaded);

    WatchPhases();
    int round = 0;
    double lastChange = 0;
    const QByteArray passwords[] = {QByteArrayLiteral("second bench key"), options.programPassword};
    const PairedFigures figures = ComparePaired(
        "password change", "change", "cp + sync", BenchRounds(3),
        [&] {
            const QByteArray next = passwords[round++ % 2];
            LoginUpkeep upkeep(data, nullptr);
            // Both steps start with the files out of the page cache, whatever ran before them.
            DropFromPageCache(files);
            phases.clear();
            phaseClock.start();
            const PasswordChangeResult r = ChangeProgramPassword(data, upkeep.ctx, loaded, next);
            const double s = phaseClock.nsecsElapsed() / 1e9;
            lastChange = s;
            if (qEnvironmentVariableIsSet("VEXO_BENCH_PHASES"))
                PrintPhases(s);
            // The old body file is freed on a thread of its own once the change is done: no part
            // of the user's wait, but not to spill into the next step.
            data.mailStore->WaitForReleasedFiles();
            if (!r.ok) {
                std::printf("password change failed: %s\n", qPrintable(r.error));
                return -1.0;
            }
            return s;
        },
        [&] {
            DropFromPageCache(files);
            return CopyAndSync(files, scratch.path() + QStringLiteral("/cp/"));
        });
    figures.print();
    PrintPhases(lastChange);
    PrintFigure("peak memory", PeakMemoryKiB() / 1024.0, "MiB");
    data.mailStore->Close();
    return 0;
}
