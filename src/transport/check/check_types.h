#pragma once
// What the mail check needs from the program around it: the profile's accounts, registries and
// folder data (CheckProfile), the options copied at the start of a check (CheckOptions), and the
// user and the main window (CheckObserver). The check thread never shows a window; every question
// goes through the observer, which the main window implements and the tests script.

#include "core/base/linefile.h"
#include "core/state/user_prompt.h"
#include "core/store/mail_file.h"
#include "transport/account/mail_account.h"
#include "transport/net/transport.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

namespace vexo {

struct ServerPreviewAnswer;
struct ServerPreviewRequest;

// The profile files the check reads and changes. Every method is safe from the check thread while
// the GUI thread uses the same data; the registry methods take MailStateLock themselves (it is
// re-entrant, so the check may already hold it), the folder methods FolderCounterLock or
// FolderTreeLock as their data needs.
class CheckProfile {
public:
    virtual ~CheckProfile() = default;

    // MailAccount.dat: every account name, sorted; one account by its exact name.
    virtual QList<QByteArray> ListAccountNames() = 0;
    virtual bool GetAccountByName(const QByteArray& name, TMailAccount& account) = 0;

    // CheckedAccounts.dat.
    virtual bool IsAccountChecked(const QByteArray& name) = 0;
    // Adds the name when `complete` (and the quick-check option allows it), else removes it.
    virtual void UpdateCheckedAccounts(const QByteArray& name, bool complete) = 0;

    // ServerDel.dat: four lines per mail (From, date text, account name, stored mail ID).
    virtual ByteLines serverDeleteLines() = 0;
    // Replaces the queue and writes ServerDel.dat at once.
    virtual WriteResult setServerDeleteLines(const ByteLines& lines) = 0;

    // UnRead.dat: appends (Subject, From, date text, ID) and writes the file.
    virtual WriteResult AddUnreadEntry(const TMailFile& mail) = 0;
    // The same for a mail whose unread mark the store's journal carries: the entry need not be
    // synced (the store's journal hook syncs it before the journal goes).
    virtual WriteResult AddUnreadEntryUnsynced(const TMailFile& mail) { return AddUnreadEntry(mail); }
    // The same for several mails, written once.
    virtual WriteResult AddUnreadEntries(const QList<TMailFile>& mails)
    {
        WriteResult last;
        for (const TMailFile& mail : mails) {
            const WriteResult r = AddUnreadEntry(mail);
            if (!r)
                last = r;
        }
        return last;
    }
    // ReceiptAddr.dat: appends (ID, receipt address, Subject, To) and writes the file.
    virtual WriteResult AddReceiptRequest(const QByteArray& mailId, const QByteArray& address,
                                          const QByteArray& subject, const QByteArray& to) = 0;

    // FolderSettings.dat.
    virtual bool FindFolderSettings(const QByteArray& folder) = 0;
    virtual void AddFolderSettings(const QByteArray& folder) = 0;
    // "Show no message when new mail arrives" of the folder.
    virtual bool ShowNoMessage(const QByteArray& folder) = 0;
    // The folder counts all its mails, read ones too.
    virtual bool CountAll(const QByteArray& folder) = 0;
    // The folder's counter (caller holds FolderTreeLock).
    virtual void AddToFolderCount(const QByteArray& folder, int delta) = 0;
};

// The options a check works with, copied when it starts.
struct CheckOptions {
    bool quickCheck = false;            // "Stop looking for new emails on the server, if the first known is found."
    bool saveIndexOnce = false;         // "Save eMail-Database only once for each account after checking"
    bool smartscan = false;             // "Use Smartscan to detect more spam"
    bool moveAllExceptTrusted = false;  // "Move all eMails, except from trusted addresses into the spam folder."
    int spamLevel = 70;                 // 0 to 100
    bool saveAttachments = false;       // "Save attachments in a folder"
    bool unzipAttachments = false;      // "Unzip attachments automatically"
    // The incoming proxy; version None when "Use Proxy" is off.
    ProxySettings proxy;
    // TrustedCertificates.dat.
    QList<QByteArray> trustedFingerprints;
    // The most one mail and one line may hold (tests make them small).
    TransferLimits limits;
};

// The user and the main window, as the check thread sees them. Methods are called on the check
// thread and may block until the user answered; once a stop was requested they must return at
// once (a question answered No, a password request cancelled), so that closing and logging out
// can always end the thread.
class CheckObserver {
public:
    virtual ~CheckObserver() = default;
    // The progress bar: bytes read of the current transfer, and its maximum (0 = reset).
    virtual void progress(qint64 position, qint64 maximum) { (void)position; (void)maximum; }
    // The check of this account begins; the questions that follow are about it.
    virtual void accountStarted(const QByteArray& accountName) { (void)accountName; }
    // The password of an account that keeps none; false when the user gave none.
    virtual bool sessionPassword(const QByteArray& accountName, QByteArray& password)
    {
        (void)accountName; (void)password;
        return false;
    }
    // A connection failed: a remembered session password is asked again next time.
    virtual void forgetSessionPassword(const QByteArray& accountName) { (void)accountName; }
    // The header preview of one mailbox: `selection` gets one entry per message ("true" = do not
    // download); numbers may be added to `deleteList`. False when the preview was cancelled.
    virtual bool headerPreview(const TMailAccount& account, int messageCount, QList<QByteArray>& selection,
                               QList<QByteArray>& deleteList)
    {
        (void)account; (void)messageCount; (void)selection; (void)deleteList;
        return true;
    }
    // The same with the rows the check thread has read for it (transport/check/server_preview.h):
    // the observer shows them and waits for the answer, calling request->serveKeepAlive() on the
    // check thread while it waits. `answer` starts with an empty selection and the check's delete
    // list. False when the preview was cancelled or withdrawn (a stop). By default the rows are
    // left unseen and headerPreview answers.
    virtual bool serverPreview(const std::shared_ptr<ServerPreviewRequest>& request, ServerPreviewAnswer& answer);
    // "Could not download the Message. Should I delete it?" with the subject and the error: Yes
    // deletes the message on the server, No keeps it, Cancel stops the check.
    virtual PromptAnswer downloadError(const QByteArray& subject, const QString& errorText)
    {
        (void)subject; (void)errorText;
        return PromptAnswer::No;
    }
    // "Should I delete this eMail from the server(otherwise it will be send to you again and
    // again)?" for a web-mail message that could not be read as a mail: Yes moves it to the
    // server's deleted items, No keeps it, Cancel stops the check.
    virtual PromptAnswer deleteFromServer(const QByteArray& subject, const QString& errorText)
    {
        (void)subject; (void)errorText;
        return PromptAnswer::No;
    }
    // The thread has seen the stop request: the check button goes back to idle.
    virtual void stopAcknowledged() {}
    // Called on the check thread as its very last act; the GUI then runs CheckFinished.
    virtual void threadEnded() {}
};

}  // namespace vexo
