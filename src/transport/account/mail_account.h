#pragma once
// One mail account's settings, as every path of the program reads them (the record of one
// account block of MailAccount.dat). Fields marked 8-bit hold single-byte text, the others UTF-8.

#include <QByteArray>
#include <QList>

namespace vexo {

struct TMailAccount {
    QByteArray AccountName;        // UTF-8; "&&NoAccount&&" after a lookup that found nothing
    QByteArray DisplayName;        // 8-bit
    QByteArray MailAddress;        // 8-bit
    QByteArray Login;              // 8-bit
    QByteArray Password;           // 8-bit, empty when SavePassword is off
    QByteArray SmtpLogin;          // 8-bit
    QByteArray SmtpPassword;       // 8-bit, empty when SavePassword is off
    QByteArray IncomingHost;       // 8-bit (HTTPMail: the service URL)
    QByteArray SmtpHost;           // 8-bit
    qint32 IncomingPort = 110;
    qint32 SmtpPort = 25;
    qint32 TimeOut = -1;           // milliseconds as typed
    bool SavePassword = false;
    qint32 IncomingSsl = 0;        // 0 plain, 1-4 implicit TLS
    qint32 SmtpSsl = 0;            // 0 plain, 1-4 implicit TLS
    bool SmtpAuth = false;
    bool LeaveOnServer = false;
    qint32 Reserved1 = 0;
    bool Reserved2 = false;
    QByteArray IncomingFolder;     // UTF-8 folder path ("In\")
    QList<QByteArray> Signature;   // UTF-8 lines
    bool AutoCheck = false;
    bool Reserved3 = false;
    qint32 Protocol = 0;           // 0 POP3, 1 IMAP, 2 HTTPMail
    bool PreviewHeader = false;
    bool Apop = false;
    bool DeleteWhenDeleted = false;
    qint32 DeleteAfterDays = -1;
    QByteArray TempFolder;
    QByteArray SentFolder;
    QByteArray ToSendFolder;
    QByteArray DeletedFolder;
    QByteArray SpamFolder;
};

inline constexpr const char* kNoAccountName = "&&NoAccount&&";

}  // namespace vexo
