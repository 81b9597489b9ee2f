#pragma once
// The send threads. `SendMThread` sends the mail of one editor window; its end handler (SendDone,
// on the GUI thread) runs the outgoing filter rules, stores the sent copy, marks the answered mail
// and updates the trusted senders. `SendAllThread` sends every mail that lies in a to-send folder
// and moves each one that went out into its account's sent folder; what failed stays where it was
// and is reported with the server's text.
//
// Threads: each thread makes its own SMTP session for each mail (no client is shared) and never
// touches a window: its progress, the texts of its report panel and its end reach the GUI through
// its SendObserver, which the window side turns into queued calls. requestStop() makes every
// network wait give up within a quarter second; the thread then ends at once. Each thread holds a
// TransferRun on the store for its whole life, so that no rewrite of the store starts meanwhile.
//
// Locks: the editor thread takes MailStateLock with StateFileLock inside for the collected
// addresses. The send-all thread copies OutboxSentPairs under FolderCounterLock, walks the index
// under MailIndexLock (released before anything is sent) and moves each sent mail through
// MoveMailHeadToFolder, which takes MailIndexLock itself. SendDone takes MailIndexLock for the
// index and, after it, FolderCounterLock for the counter, never both at once.

#include "core/base/linefile.h"
#include "core/store/mail_file.h"
#include "core/store/mail_store.h"
#include "transport/account/mail_account.h"
#include "transport/filter/filter_rules.h"
#include "transport/send/outgoing_mail.h"
#include "transport/send/send_mail.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <thread>

namespace vexo {

class AccountStore;
class CollectedAddressList;
class FolderCounterRules;
class Session;
class SharedStringList;

// What an editor window hands to its send thread; the editor fills every field.
struct EditorSendRequest {
    // Subject (UTF-8), ToAddress (the To text as typed), MailDate (the moment of the send
    // command), Account (the account's name, UTF-8), MailId, IsHtml (not plain text), Priority
    // (the priority list's position + 1, 3 when none is chosen), OtherRecipients (Cc + "; " + Bcc).
    TMailFile sentMail;
    // The mail this one answers; an empty MailId for a new mail.
    TMailFile answeredMail;
    QByteArray references;            // of a reply
    QByteArray bcc, cc;               // ";" lists as typed
    QByteArray attachments;           // ";" list of paths as typed
    QList<QByteArray> htmlLines;      // the document's HTML source, UTF-8
    QList<QByteArray> plainLines;     // the document's text, UTF-8
    QStringList relatedFiles;         // the embedded pictures
    bool plainText = false;           // the editor's plain-text box
    bool readingConfirmation = false;
    bool zip = false;
    bool unicode = false;             // true: UTF-8, false: ISO-8859-15
    int editorIndex = -1;             // the editor's place in EditorWindows
};

// What the threads take from the program; copied when a thread is made.
struct SendThreadEnvironment {
    Session* session = nullptr;
    MailStore* store = nullptr;
    AccountStore* accounts = nullptr;
    CollectedAddressList* collectedAddresses = nullptr;  // none: nothing is collected
    FilterRuleList* filterRules = nullptr;               // none: no rule runs
    // The outgoing rules' environment (trusted and own addresses, the answer path).
    FilterEnvironment filter;
    // Sessions, proxy, certificates, message texts. `stop`, `onWriteProgress` and
    // `getSessionPassword` are the thread's own.
    SendEnvironment send;
    // The password of an account that keeps none (the one remembered for this run, or asked from
    // the user); it must give up, returning an empty password, once `stop` is set.
    std::function<QByteArray(const QByteArray& accountName, std::atomic<bool>& stop)> sessionPassword;
    QString dataFolder;                  // temp/ for the zip of attachments
    QStringList doNotZip;                // DoNotZip.dat, extensions with the dot
    bool sentBySignature = false;        // "Add Vexo-Mails signature to sended mails."
};

// The thread's side of its report panel and of its end. Called on the sending thread.
class SendObserver {
public:
    virtual ~SendObserver() = default;
    // The progress bar: bytes handed to the server, and the bar's maximum.
    virtual void progress(qint64 position, qint64 maximum) { (void)position; (void)maximum; }
    // The send-all panel shows the mail sent now: title, info and status line.
    virtual void showMail(const QByteArray& from, const QByteArray& to, const QByteArray& subject)
    {
        (void)from; (void)to; (void)subject;
    }
    // A sent mail left its to-send folder (the message list's count may change).
    virtual void mailMoved() {}
    // The thread's very last act; the GUI then joins it and runs its end handler.
    virtual void threadEnded() {}
};

// The progress maximum of an editor mail (the attached files' sizes) and of a stored mail (the
// size of its stored copy): the size, 4 more for an editor mail, and a fifth on top.
qint64 EditorSendProgressMaximum(qint64 attachedBytes);
qint64 StoredSendProgressMaximum(qint64 storedBytes);

// The body lines the outgoing rules search: the text lower-cased, as UTF-8 lines.
ByteLines LowerCasedBodyLines(const QString& text);

// Sends one stored mail (from a to-send folder) over a new SMTP session: loads its full copy,
// finds its account by the From address, runs the outgoing rules (which may change the record's
// folder) and sends the copy as stored, Bcc recipients included in the envelope but never on the
// wire. True when it went out; `status` gets the text of the failure otherwise.
bool SendStoredMail(TMailFile& work, const SendThreadEnvironment& env, std::atomic<bool>& stop,
                    SendObserver* observer, QString* status);

// The thread both send threads run on.
class SendThreadBase {
public:
    SendThreadBase(const SendThreadBase&) = delete;
    SendThreadBase& operator=(const SendThreadBase&) = delete;
    // Stops and joins a thread still running.
    virtual ~SendThreadBase();

    // Starts Execute on a thread of its own; observer->threadEnded() is its last act.
    void start();
    bool running() const { return running_.load(); }
    // Any thread: the current network wait gives up; nothing more is sent.
    void requestStop() { stop_ = true; }
    bool stopRequested() const { return stop_.load(); }
    void join();
    void stopAndJoin();

    // The thread body; tests may run it on their own thread.
    virtual void Execute() = 0;

    // The report panel of this send (its slot in SendReportSlots).
    int ReportPanel = -1;

protected:
    SendThreadBase(SendThreadEnvironment environment, SendObserver* observer);
    SendThreadEnvironment env_;
    SendObserver defaultObserver_;
    SendObserver* observer_;
    std::atomic<bool> stop_{false};

private:
    std::atomic<bool> running_{false};
    std::thread thread_;
    std::unique_ptr<MailStore::TransferRun> transfer_;
};

// What SendDone needs besides the thread's own results (all on the GUI thread).
struct SendDoneContext {
    // The folder counter of the sent copy's folder (none: no counter).
    FolderCounterRules* counters = nullptr;
    // "Add contacts and people you write an eMail to the trusted addresses." with the options'
    // trusted list (kept sorted) and TrustedSenderList; MList.dat is saved in `dataFolder`.
    bool addWrittenToTrusted = false;
    QList<QByteArray>* trustedOptionList = nullptr;
    SharedStringList* trustedSenderList = nullptr;
    QString dataFolder;
};

struct SendDoneResult {
    bool succeeded = false;       // the mail went out
    QString status;               // why it did not; empty when it went out
    bool filed = false;           // the sent copy is in the store
    QString fileError;            // why it is not, when it went out
    TMailFile sentCopy;           // the record as filed (its folder: the sent folder or a rule's)
    bool trustedAdded = false;    // the recipient became a trusted sender
};

// The editor's mail as PrepareOutgoingMail takes it, and the options of the environment (the
// Cc and Bcc addresses collected under MailStateLock).
OutgoingMailInput EditorMailInput(const EditorSendRequest& request, const TMailAccount& account);
OutgoingMailOptions EditorMailOptions(const SendThreadEnvironment& env);
// "Add contacts and people you write an eMail to the trusted addresses.": the bare address of
// `recipient` joins the options' trusted list (kept sorted, MList.dat saved) and
// TrustedSenderList when the option is on and the list does not hold it yet. True when added.
bool AddWrittenToTrusted(const SendDoneContext& context, const QByteArray& recipient);

// The editor's "Save in Draft" and "Save in to send": the mail built as the send builds it and
// filed into `folder` (the account's temp or to-send folder) with its Bcc header, its From the
// account's address; with `markAnswered` the answered mail is marked in the same index hold.
// Then the folder's counter and the trusted addresses as after a send. A mail that cannot be
// built completely (an attachment that cannot be read, ...) is not stored at all: `stored` is
// false and `status` says why.
struct SaveMailResult {
    bool stored = false;
    QString status;
    TMailFile record;             // the record as filed
    bool trustedAdded = false;
};
SaveMailResult SaveEditorMail(const SendThreadEnvironment& env, const EditorSendRequest& request,
                              const TMailAccount& account, const QByteArray& folder, bool markAnswered,
                              const SendDoneContext& context);

class SendMThread : public SendThreadBase {
public:
    SendMThread(SendThreadEnvironment environment, EditorSendRequest request, SendObserver* observer = nullptr);
    ~SendMThread() override;

    void Execute() override;
    // The end handler's logic (GUI thread, after the thread ended).
    SendDoneResult SendDone(const SendDoneContext& context);

    const EditorSendRequest& request() const { return request_; }

    // Results, readable after the thread ended.
    bool Succeeded = false;
    QString Status;               // empty on success
    TMailAccount Account;
    TMailFile SentMail;           // the sent record (PrepareOutgoingMail's)
    qint64 ProgressMaximum = 0;

private:
    EditorSendRequest request_;
    std::unique_ptr<OutgoingMessage> message_;
};

// One mail of a send-all run that did not go out (or whose move could not be saved).
struct SendAllFailure {
    QByteArray subject;   // UTF-8
    QByteArray to;
    QString status;
};

class SendAllThread : public SendThreadBase {
public:
    explicit SendAllThread(SendThreadEnvironment environment, SendObserver* observer = nullptr);
    ~SendAllThread() override;

    void Execute() override;

    // Results, readable after the thread ended.
    bool Finished = false;        // the body ran to its end (not stopped, no error)
    int SentCount = 0;
    QList<SendAllFailure> Failures;
    QString ErrorText;            // what stopped the body, when something did
    TMailFile WorkRecord;         // the mail sent last
};

// The message at the end of a send-all run: message text 4 when everything went out; message
// text 2 followed by one line per mail that failed (subject, recipient and the server's text)
// otherwise, and by the reason when the run itself stopped.
QString SendAllReportText(const SendAllThread& thread, const QStringList& messageTexts);

}  // namespace vexo
