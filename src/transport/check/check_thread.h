#pragma once
// `ChkMThread`: the background mail check. One check walks the chosen accounts, connects to each
// POP3 or IMAP4 server, lists its messages from the newest down, decides for each whether it is
// new, downloads and files the new ones, deletes on the server what is due, and disconnects.
// Web-mail accounts are checked by the HTTPMail client (CheckWebDavAccount).
//
// Stops: `StopCheckRequested` (AppState::stopCheckRequested) is tested at the stop points; at a
// stop the thread leaves at once and sends nothing more (no DELE, no EXPUNGE, no QUIT or LOGOUT),
// so nothing asked for deletion in that session is committed on the server. The stop flag also
// breaks every network wait within a quarter second, and requestStop() aborts the connection.
//
// IMAP message numbers follow the mailbox: every number the check holds (the scan position, the
// delete list, the preview marks, the claimed ServerDel.dat requests) is brought up to date with
// the EXPUNGE and EXISTS reports after each command. A request of ServerDel.dat leaves the file
// only once the server has committed its deletion (QUIT answered +OK, EXPUNGE answered OK). A
// server that goes past a limit (TransferLimits) or loses the connection ends the account's check
// with a log line; the next account is checked as usual.
//
// The thread never shows a window: it asks through the CheckObserver. CheckFinished() is the
// logic side of the termination handler; the GUI calls it after threadEnded().

#include "core/base/linefile.h"
#include "core/store/mail_file.h"
#include "transport/account/mail_account.h"
#include "transport/check/check_types.h"
#include "transport/check/server_message.h"
#include "transport/check/store_received.h"
#include "transport/filter/filter_rules.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace vexo {

class CollectedAddressList;
class MailStore;
class Session;
class Transport;

// AccountString for "Check all accounts".
inline constexpr const char* kCheckAllAccountsCommand = "Vexo-Mail-Command-Check-All";

// What the termination handler leaves to the main window.
struct CheckFinishedResult {
    QList<QByteArray> logLines;   // for the log window
    bool stopped = false;         // a stop was requested: the button goes back to idle
    bool closing = false;         // the program closes: nothing after the button reset
    bool announceNewMail = false; // sound and pop-up, as the options say
    bool hangUp = false;          // the check failed to connect (a dial-up made for it ends)
    bool rebuildFolderTree = false;
    WriteResult indexSave;        // the last save of MailHead.dat
    WriteResult addressSave;      // Address.dat
};

class ChkMThread {
public:
    struct Environment {
        Session* session = nullptr;
        MailStore* store = nullptr;
        CheckProfile* profile = nullptr;
        CheckObserver* observer = nullptr;            // none: every question answered No
        CollectedAddressList* collectedAddresses = nullptr;
        FilterRuleList* filterRules = nullptr;
        FilterEnvironment filterEnvironment;
        CheckOptions options;
    };

    explicit ChkMThread(Environment environment);
    // Stops and joins a thread still running.
    ~ChkMThread();
    ChkMThread(const ChkMThread&) = delete;
    ChkMThread& operator=(const ChkMThread&) = delete;

    // Set before start().
    QByteArray AccountString;  // empty: AutoCheck accounts; kCheckAllAccountsCommand; or a caption
    bool PreviewByMenu = false;

    // Starts the thread body (the check holds a TransferRun on the store for its run).
    void start();
    bool running() const { return running_.load(); }
    // Sets StopCheckRequested and breaks the current network wait. Any thread.
    void requestStop();
    // Waits for the thread to end.
    void join();
    // Closing and logout: stop, abort, join.
    void stopAndJoin();

    // The thread body; tests may run it on their own thread.
    void Execute();
    // The termination handler's logic (GUI thread, after the thread ended).
    CheckFinishedResult CheckFinished();

    // `SaveMailHeadIndex`: writes MailHead.dat when this thread changed the index.
    WriteResult SaveMailHeadIndex();

    // Results, readable after the thread ended.
    bool NewMailArrived = false;
    bool FoldersCreated = false;
    bool ConnectFailed = false;
    bool StopAcknowledged = false;
    int MessageCount = -1;
    QList<QByteArray> AccountNames;
    QList<QByteArray> MailboxNameList;
    QList<QByteArray> MessageNumbersToDelete;
    QByteArray CurrentMailSubject;
    TMailAccount CheckedAccount;

private:
    struct Connection;
    struct MailboxScan;
    // What the scan does after one step.
    enum class ScanStep { Go, NextMessage, EndScan, Stopped };

    bool StopRequested();
    bool ConnectAccount();
    void ScanMailbox(const QByteArray& mailbox);
    // The named steps of a mailbox scan.
    bool SelectMailbox(MailboxScan& scan);
    bool AskHeaderPreview(MailboxScan& scan);
    bool ExamineMessages(MailboxScan& scan);
    ScanStep ExamineMessage(MailboxScan& scan);
    ScanStep FetchHeader(MailboxScan& scan, QByteArray& header, QByteArray& prefetched);
    ScanStep FetchServerSizeIfNeeded(MailboxScan& scan, const QByteArray& msgId, const QByteArray& from,
                                     double date, const QByteArray& subject, qint64& size);
    void FinishMailbox(MailboxScan& scan);
    // The next message's header asked for before a downloaded mail is filed, and its answer
    // read (and dropped) where the scan does not come to it.
    void AskHeaderAhead(MailboxScan& scan);
    void DiscardHeaderAhead(MailboxScan& scan);
    bool DownloadMail(MailboxScan& scan, const QByteArray& msgId, const QByteArray& subject,
                      const QByteArray& from, QByteArray prefetched, qint64 knownSize);
    bool FileDownloadedMail(QByteArray& stream, const QByteArray& raw, const QByteArray& msgId,
                            const QByteArray& subject, const QByteArray& from);
    // What filing a mail of this check needs (StoreReceivedMail): the check's store, profile,
    // options, rules, stop test and log; with "save once" the unread entries wait for the index.
    FilingContext MakeFilingContext();
    void DeleteOnServer(MailboxScan& scan);
    void Disconnect();
    // Brings every message number the check holds up to date with the EXPUNGE and EXISTS reports
    // the IMAP server sent since the last command; false when the mailbox changed in a way that
    // cannot be followed (then nothing is deleted in it and its scan ends).
    bool FollowMailboxChanges(MailboxScan& scan);
    // True (once logged) when the connection is gone: the account's check ends.
    bool ConnectionLost();
    void askDownloadError(const QString& errorText);
    void log(const QString& text);
    QString languageLine(int number, const char* english) const;
    void setTransport(Transport* transport);

    Environment env_;
    CheckObserver defaultObserver_;
    CheckObserver* observer_;
    std::unique_ptr<Connection> conn_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::mutex transportMutex_;
    Transport* transport_ = nullptr;  // guarded by transportMutex_
    // The language table as it was when the check started (the GUI may replace its own meanwhile).
    QStringList languageTexts_;

    bool HeaderIndexDirty = false;
    bool indexChanged_ = false;  // the index changed since MailHead.dat was last written
    bool AccountCheckedBefore = false;
    bool skippedForError_ = false;
    bool accountLost_ = false;  // the connection of the current account is gone
    int KnownMailCountdown = 2;
    int CurrentMessageNumber = 0;
    std::atomic<qint64> progressMax_{0};
    QByteArray currentMailbox_;
    WriteResult lastIndexSave_;
    QList<TMailFile> deferredUnread_;  // "save once": written with the index
    ServerDeleteClaims serverDeleteClaims_;
};

}  // namespace vexo
