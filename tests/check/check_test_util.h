#pragma once
// Helpers of the mail-check tests: a profile of accounts and registries held in memory (the
// server-delete queue also written to ServerDel.dat), an observer that a test scripts, and a
// scratch login with its own program state and mail store.

#include "core/base/daynumber.h"
#include "core/base/linefile.h"
#include "core/state/app_state.h"
#include "core/state/session.h"
#include "core/store/mail_store.h"
#include "support/test_paths.h"
#include "transport/check/check_thread.h"
#include "transport/check/check_types.h"
#include "transport/check/server_preview.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <functional>
#include <memory>

namespace vexo::test {

// Expects bare LF line ends: "a\n" becomes "a\r\n", but text that already has CRLF would get a
// second CR, "a\r\r\n".
inline QByteArray Crlf(const QByteArray& lfText)
{
    QByteArray out = lfText;
    out.replace("\n", "\r\n");
    return out;
}

class MemoryCheckProfile : public CheckProfile {
public:
    explicit MemoryCheckProfile(const QString& folder) : folder_(folder) {}

    // Keeps a copy under the account's name, so a second account of the same name replaces the
    // first, and later changes to the caller's object have no effect here.
    void addAccount(const TMailAccount& account) { accounts[account.AccountName] = account; }

    QList<QByteArray> ListAccountNames() override
    {
        QList<QByteArray> names = accounts.keys();
        // The map's keys come in byte order, which puts "Zed" before "adam"; comparing in lower
        // case puts "adam" first. Names that differ only in case have no fixed order between them.
        std::sort(names.begin(), names.end(),
                  [](const QByteArray& a, const QByteArray& b) { return a.toLower() < b.toLower(); });
        return names;
    }
    bool GetAccountByName(const QByteArray& name, TMailAccount& account) override
    {
        // Tested first because operator[] on a missing name would insert an empty account, which
        // ListAccountNames would then report. On false the caller's account stays untouched.
        if (!accounts.contains(name))
            return false;
        account = accounts[name];
        return true;
    }
    bool IsAccountChecked(const QByteArray& name) override { return checked.contains(name); }
    // An incomplete check takes the name out whatever the option says, while a complete one adds
    // it only with quickCheckOption set. With the option off, a complete check of "a" still logs
    // "a True" but leaves the set as it was.
    void UpdateCheckedAccounts(const QByteArray& name, bool complete) override
    {
        if (complete && quickCheckOption)
            checked.insert(name);
        else if (!complete)
            checked.remove(name);
        updates.append(name + (complete ? " True" : " False"));
    }
    ByteLines serverDeleteLines() override { return serverDelete; }
    WriteResult setServerDeleteLines(const ByteLines& lines) override
    {
        // The list and the counter change before the file is written, so serverDeleteWrites counts
        // attempts, including those whose write fails; the caller learns of a failure from the
        // result.
        serverDelete = lines;
        ++serverDeleteWrites;
        return WriteLineFileAtomic(folder_ + QStringLiteral("ServerDel.dat"), lines);
    }
    WriteResult AddUnreadEntry(const TMailFile& mail) override
    {
        // Four entries go in per mail, so the second mail's subject is at index 4 and its MailId
        // at index 7.
        unread << mail.Subject << mail.FromAddress << FormatDayNumber(mail.MailDate) << mail.MailId;
        return {};
    }
    WriteResult AddReceiptRequest(const QByteArray& id, const QByteArray& address, const QByteArray& subject,
                                  const QByteArray& to) override
    {
        // Also four entries per call, in parameter order.
        receipts << id << address << subject << to;
        return {};
    }
    bool FindFolderSettings(const QByteArray& folder) override { return folders.contains(folder); }
    void AddFolderSettings(const QByteArray& folder) override
    {
        // The set swallows a repeated name but createdFolders does not, so a test can see a folder
        // being added twice.
        folders.insert(folder);
        createdFolders.append(folder);
    }
    bool ShowNoMessage(const QByteArray& folder) override { return silentFolders.contains(folder); }
    bool CountAll(const QByteArray& folder) override { return countAllFolders.contains(folder); }
    // A folder not seen before starts at 0; deltas of 2 and then -1 leave 1.
    void AddToFolderCount(const QByteArray& folder, int delta) override { counters[folder] += delta; }

    QMap<QByteArray, TMailAccount> accounts;
    QSet<QByteArray> checked;
    QList<QByteArray> updates;
    bool quickCheckOption = false;
    ByteLines serverDelete;
    int serverDeleteWrites = 0;
    ByteLines unread;
    ByteLines receipts;
    // These match the incoming and spam folders of MakeAccount. Its "Deleted\" folder is left out,
    // so FindFolderSettings answers false for it until AddFolderSettings is called.
    QSet<QByteArray> folders{"Inbox\\", "Spam\\"};
    QList<QByteArray> createdFolders;
    QSet<QByteArray> silentFolders;
    QSet<QByteArray> countAllFolders;
    QMap<QByteArray, int> counters;

private:
    QString folder_;
};

// Answers as the test says; records what it was asked.
class ScriptedObserver : public CheckObserver {
public:
    PromptAnswer downloadAnswer = PromptAnswer::No;
    int downloadQuestions = 0;
    PromptAnswer deleteAnswer = PromptAnswer::No;
    int deleteQuestions = 0;
    QList<QByteArray> passwordsAsked;
    QByteArray password;
    std::function<void(qint64, qint64)> onProgress;
    std::function<bool(const TMailAccount&, int, QList<QByteArray>&, QList<QByteArray>&)> onPreview;
    // The preview with its rows (else onPreview answers).
    std::function<bool(ServerPreviewRequest&, ServerPreviewAnswer&)> onServerPreview;
    int stopAcknowledgements = 0;
    bool ended = false;

    void progress(qint64 position, qint64 maximum) override
    {
        if (onProgress)
            onProgress(position, maximum);
    }
    bool sessionPassword(const QByteArray& account, QByteArray& out) override
    {
        passwordsAsked.append(account);
        out = password;
        // An empty password stands for a declined prompt: the question is still recorded, but the
        // answer is false.
        return !password.isEmpty();
    }
    bool headerPreview(const TMailAccount& account, int count, QList<QByteArray>& selection,
                       QList<QByteArray>& deleteList) override
    {
        // Without a callback the preview is accepted, with both lists left as the caller passed
        // them.
        return onPreview ? onPreview(account, count, selection, deleteList) : true;
    }
    bool serverPreview(const std::shared_ptr<ServerPreviewRequest>& request, ServerPreviewAnswer& answer) override
    {
        if (onServerPreview)
            return onServerPreview(*request, answer);
        return CheckObserver::serverPreview(request, answer);
    }
    PromptAnswer downloadError(const QByteArray&, const QString&) override
    {
        ++downloadQuestions;
        return downloadAnswer;
    }
    PromptAnswer deleteFromServer(const QByteArray&, const QString&) override
    {
        ++deleteQuestions;
        return deleteAnswer;
    }
    void stopAcknowledged() override { ++stopAcknowledgements; }
    void threadEnded() override { ended = true; }
};

// One scratch login: program state, session, mail store, profile.
struct CheckLogin {
    // Members are destroyed in reverse order, so the profile, store and session go before the app
    // state and scratch folder they were built on. Keep this order when adding fields.
    ScratchHome home;
    AppState app;
    std::unique_ptr<Session> session;
    std::unique_ptr<MailStore> store;
    std::unique_ptr<MemoryCheckProfile> profile;
    ScriptedObserver observer;
    CheckOptions options;
    CheckProfile* profileOverride = nullptr;  // instead of the in-memory profile
    // Last changes to a thread's environment before it is made.
    std::function<void(ChkMThread::Environment&)> configure;

    CheckLogin()
    {
        const QString folder = home.path() + QStringLiteral("/profile/");
        QDir().mkpath(folder);
        session = std::make_unique<Session>(app, folder, QByteArray("secret"));
        store = std::make_unique<MailStore>(*session);
        QString error;
        // ADD_FAILURE marks the test as failed but lets the constructor go on, so the profile
        // exists even when the store did not open. The fatal ASSERT macros cannot be used in a
        // constructor.
        if (!store->Open(&error))
            ADD_FAILURE() << error.toStdString();
        profile = std::make_unique<MemoryCheckProfile>(session->dataFolder());
    }

    std::unique_ptr<ChkMThread> makeThread(const QByteArray& accountString = kCheckAllAccountsCommand)
    {
        ChkMThread::Environment env;
        env.session = session.get();
        env.store = store.get();
        env.profile = profileOverride ? profileOverride : profile.get();
        env.observer = &observer;
        // Copied at this point, so changing the login's options afterwards does not reach a thread
        // already made.
        env.options = options;
        // Runs after all the fields above are set, so it can replace any of them, and before env
        // is moved into the thread.
        if (configure)
            configure(env);
        auto thread = std::make_unique<ChkMThread>(std::move(env));
        thread->AccountString = accountString;
        return thread;
    }

    // Runs one whole check on its own thread and waits for it.
    std::unique_ptr<ChkMThread> runCheck(const QByteArray& accountString = kCheckAllAccountsCommand)
    {
        // Clears a stop left over from an earlier run. A stop set before runCheck is lost for the
        // same reason, so a test has to request it during the run, for example from onProgress.
        // Threads started straight from makeThread do not get this reset.
        app.stopCheckRequested = false;
        auto thread = makeThread(accountString);
        thread->start();
        // The returned thread object has already finished, so its results can be read at once.
        thread->join();
        return thread;
    }

    // The full copies of every stored mail, newest first, with one dot taken off each line.
    QList<QByteArray> storedSources();
    QList<TMailFile> storedMails();
    // Stores `source` as a received mail of `account` in "Inbox\" (without a date) and indexes it.
    bool storeReceived(const QByteArray& source, const QByteArray& subject, const QByteArray& from,
                       const QByteArray& account);
};

// Gives an account on the local machine with automatic checking on and mails left on the server.
// Tests that need other settings must change the returned copy before passing it to addAccount.
inline TMailAccount MakeAccount(const QByteArray& name, int protocol, quint16 port, const QByteArray& login,
                                const QByteArray& password)
{
    TMailAccount a;
    a.AccountName = name;
    a.MailAddress = "me@example.org";
    a.Login = login;
    a.Password = password;
    a.SavePassword = true;
    a.IncomingHost = "127.0.0.1";
    a.IncomingPort = port;
    a.TimeOut = 30000;
    a.Protocol = protocol;
    a.IncomingFolder = "Inbox\\";
    a.SpamFolder = "Spam\\";
    a.DeletedFolder = "Deleted\\";
    a.AutoCheck = true;
    a.LeaveOnServer = true;
    return a;
}

}  // namespace vexo::test
