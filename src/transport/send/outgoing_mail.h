#pragma once
// Building outgoing mail: the editor's content (or a template answer) becomes a MIME message of
// one of six shapes plus the index record of its sent copy.

#include "core/store/mail_file.h"
#include "transport/account/mail_account.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace vexo {

// A built message: the MIME tree (GMime) and the SMTP envelope. The Bcc addresses are in the
// envelope and in a Bcc header that only the stored copy shows: the wire never carries it.
class OutgoingMessage {
public:
    OutgoingMessage();
    ~OutgoingMessage();
    OutgoingMessage(const OutgoingMessage&) = delete;
    OutgoingMessage& operator=(const OutgoingMessage&) = delete;

    // A stored copy (Mail.dat's full copy with the dot-stuffing taken off) made ready to be sent
    // again: the envelope is read from its From, To, Cc and Bcc headers. Null when the bytes hold
    // no message header at all.
    static std::unique_ptr<OutgoingMessage> fromStored(const QByteArray& source);

    // The GMimeMessage*.
    void* handle() const;

    // The message as sent: CR LF line ends, no Bcc header.
    QByteArray toBytes() const;
    // The message as the store keeps it: the same with the Bcc header, so that a later send of
    // the stored copy reaches the Bcc recipients too.
    QByteArray toStoredBytes() const;

    // Sets (replaces) one header; CR and LF are removed from the value first.
    void setHeader(const char* name, const QByteArray& value);
    QByteArray header(const char* name) const;

    QByteArray envelopeFrom;        // bare sender address
    QList<QByteArray> to;           // bare addresses of To
    QList<QByteArray> cc;           // bare addresses of Cc
    QList<QByteArray> bcc;          // bare addresses of Bcc (envelope only)
    QByteArray charset;             // "ISO-8859-15" or "UTF-8": what the text parts really are

    // Every envelope recipient: To, then Cc, then Bcc.
    QList<QByteArray> recipients() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The charset number of the editor: 0 ISO-8859-15, 1 UTF-8.
// 0 stays ISO-8859-15 only when every character of the texts fits in it.
QByteArray EffectiveCharset(int charset, const QStringList& texts);

// Builds the MIME tree. `sentRecord` gets the attachment names and FullEnd (the sum of the sizes
// of the files that went in). Returns null with `error` set when a file cannot be read.
std::unique_ptr<OutgoingMessage> BuildMimeMessage(const QString& plainText, const QString& htmlText,
                                                  int charset, TMailFile& sentRecord, bool html,
                                                  const QStringList& relatedFiles,
                                                  const QStringList& attachmentPaths,
                                                  QString* error = nullptr);

// The "Sent by" lines appended to the body (only when `enabled`, the body is not empty and does
// not already carry them).
QByteArray AppendSentBySignature(const QList<QByteArray>& lines, bool enabled);
QByteArray AppendSentBySignatureHtml(const QList<QByteArray>& lines, bool enabled);
inline constexpr const char* kSentByText = "Sent by Vexo-Mail";
inline constexpr const char* kSentByWebAddress = "www.vexo-mail.net";

// Priority level 1-5 (3 normal) <-> message priority 0 (highest) .. 4 (lowest).
int LevelToMessagePriority(int level);
int MessagePriorityToLevel(int priority);

// The ID of a sent mail: local time text, local date text, seven random numbers 0-99999.
QByteArray NewSentMailId();

// The attachment text split at ";": leading blanks of a path skipped, later blanks kept, empty
// paths dropped.
QStringList SplitAttachmentPaths(const QByteArray& text);
// A ";" list of addresses with every blank dropped; empty entries dropped.
QList<QByteArray> SplitAddressList(const QByteArray& text);

// What PrepareOutgoingMail takes besides the editor's content.
struct OutgoingMailOptions {
    QString dataFolder;                // the profile folder (temp/ for the zip)
    QStringList doNotZip;              // DoNotZip.dat: extensions with the dot
    bool sentBySignature = false;      // "Add Vexo-Mails signature to sended mails."
    QStringList messageTexts;          // the numbered message texts; English defaults when short
    // Adds the Cc and Bcc addresses to the collected addresses and saves Address.dat.
    std::function<void(const QList<QByteArray>& addresses)> collectAddresses;
};

struct OutgoingMailInput {
    QByteArray to;                     // as typed
    QByteArray bcc, cc;                // ";" lists
    QByteArray attachments;            // ";" list of paths
    QByteArray subject;                // UTF-8
    QByteArray references;             // of a reply
    QList<QByteArray> htmlLines;       // UTF-8
    QList<QByteArray> plainLines;      // UTF-8
    QStringList relatedFiles;
    TMailAccount account;
    int charset = 0;                   // 0 ISO-8859-15, 1 UTF-8
    int priorityLevel = 3;
    bool html = false;
    bool zip = false;
    bool readingConfirmation = false;
};

struct PreparedMail {
    QString status;                    // empty on success
    std::unique_ptr<OutgoingMessage> message;
    TMailFile sentRecord;
};

PreparedMail PrepareOutgoingMail(const OutgoingMailInput& input, const OutgoingMailOptions& options);

// Sets Subject (in the message's charset), To (split at ";", each entry an address list), Date
// (now), From (the account's display name and address), X-Mailer and the envelope's To and From.
// CR and LF never reach a header.
void AddressOutgoingMessage(OutgoingMessage& message, const QByteArray& subjectUtf8,
                            const QByteArray& to, const TMailAccount& account);

// The status texts of the send steps (message texts 39 to 45).
QString SendStatusText(const QStringList& messageTexts, int number);

// Header values from outside: no CR, LF or NUL.
QByteArray CleanHeaderValue(const QByteArray& value);

}  // namespace vexo
