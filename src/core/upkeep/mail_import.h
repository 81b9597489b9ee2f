#pragma once
// Importing saved mails (".eml" files) into a folder of the store. Each file is parsed, given an
// index entry as a received mail would get one (without an account), its attachments named and
// saved as those of received mails are, and stored: the full copy as the MIME library writes the
// message out again, a light copy by the usual rule. An imported mail counts as read.
//
// A batch of files inserts each mail into the index in memory and saves the index once at its end,
// also with "Save eMail-Database only once ..." on and also when it was stopped, so that no
// imported mail depends on a later save. The files themselves are only read.
//
// The batch runs on any thread: it takes MailIndexLock only around each insert and the final save,
// and MailStateLock only while it adds a sender to the collected addresses.

#include "core/base/fd_io.h"
#include "core/store/mail_file.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

namespace vexo {

class CollectedAddressList;
class MailStore;
class Session;

struct MailImportContext {
    MailImportContext(Session& s, MailStore& st, CollectedAddressList* addresses = nullptr)
        : session(s), store(st), collectedAddresses(addresses)
    {
    }
    Session& session;
    MailStore& store;
    CollectedAddressList* collectedAddresses = nullptr;  // none: no sender is collected
    bool saveAttachments = false;   // "Save attachments in a folder"
    bool unzipAttachments = false;  // "Unzip attachments automatically"
    // A larger file is refused rather than read into memory whole.
    qint64 maxFileBytes = qint64(1) << 30;
    // The date of a mail without a usable Date header; empty: the current date and time.
    std::function<double()> now;
    // What went wrong with a file or one of its attachments (the check log).
    std::function<void(const QString&)> log;
};

struct ImportedMailFile {
    bool imported = false;
    QString error;  // why not
    TMailFile mail; // the record as inserted
};

// `ImportMailFile`: the message of one file stored as a new mail of `folder` (UTF-8, ending in
// "\"). The index entry is inserted in memory only (the batch saves it). A file that cannot be
// read, is empty, is too large or does not begin with a header field is not imported; nothing of
// it is stored.
ImportedMailFile ImportMailFile(MailImportContext& ctx, const QString& path, const QByteArray& folder);

// The files a choice in the open dialog stands for: a chosen file as it is, a chosen folder as
// its ".eml" files (the letter case of the extension ignored) in the order of their names.
QStringList MailFilesToImport(const QStringList& chosen);

struct MailImportReport {
    int total = 0;
    int imported = 0;
    QStringList failed;  // "file name: reason", in the order of the files
    bool stopped = false;
    WriteResult indexSave;
};

// Imports every file into `folder`, one after the other, then saves the index when anything
// changed it. `progress` (may be empty) is called after each file with the files done and their
// total; `stop` ends the batch before the next file (the mails imported until then stay).
MailImportReport ImportMailFiles(MailImportContext& ctx, const QStringList& files, const QByteArray& folder,
                                 const std::function<void(int done, int total)>& progress = {},
                                 const std::atomic<bool>* stop = nullptr);

// The message shown at the end: `finished` ("Finished"), then, when not every file was imported,
// how many were and why the others were not (the first ten named), and a failed index save.
QString MailImportReportText(const MailImportReport& report, const QString& finished);

}  // namespace vexo
