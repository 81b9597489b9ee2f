#pragma once
// One index record of the mail store: what every part of the program reads and writes about a
// stored mail. Texts are bytes (subject, account and folder UTF-8; addresses single-byte text).

#include "core/store/mail_area.h"

#include <QByteArray>
#include <QList>

namespace vexo {

struct TMailFile {
    QByteArray Subject;            // line 0
    QByteArray ToAddress;          // line 1
    double MailDate = 0;           // line 2, day number
    quint8 ReservedByte = 0;       // line 7
    QByteArray FromAddress;        // line 3
    QByteArray Account;            // line 4
    QByteArray Folder;             // line 5, folder names joined by "\", ending in "\"
    qint64 FullEnd = 0;            // line 8
    qint64 FullStart = 0;          // line 9
    bool ReservedFlag = false;     // line 13
    qint32 FullRemainder = 0;      // line 10
    QByteArray MailId;             // line 6
    qint64 FullChunks = 0;         // line 11
    qint64 AttachmentCount = 0;    // line 19, as read from the file
    QList<QByteArray> Attachments; // lines 22 .. 21 + N
    bool IsHtml = false;           // line 14
    bool Answered = false;         // line 15
    QByteArray Charset;            // line 12
    QByteArray OtherRecipients;    // line 16
    qint32 Priority = 3;           // line 17
    qint64 LightStart = 0;         // line 18
    qint64 LightChunks = 0;        // line 20
    qint32 LightRemainder = 0;     // line 21

    // The two areas the record names in Mail.dat.
    MailArea fullArea() const { return MailArea{FullStart, FullChunks, FullRemainder}; }
    MailArea lightArea() const { return MailArea{LightStart, LightChunks, LightRemainder}; }
    // Sets the full copy's three numbers and its end (line 8) to an area.
    void setFullArea(const MailArea& a)
    {
        FullStart = a.start;
        FullChunks = a.chunks;
        FullRemainder = a.remainder;
        FullEnd = a.end();
    }
    void setLightArea(const MailArea& a)
    {
        LightStart = a.start;
        LightChunks = a.chunks;
        LightRemainder = a.remainder;
    }
};

// The key that names one stored mail; the folder is not part of it.
struct MailKey {
    QByteArray MailId;
    double MailDate = 0;
    QByteArray FromAddress;
    QByteArray Subject;
    QByteArray ToAddress;

    static MailKey of(const TMailFile& m)
    {
        return MailKey{m.MailId, m.MailDate, m.FromAddress, m.Subject, m.ToAddress};
    }
    bool operator==(const MailKey& o) const
    {
        return MailId == o.MailId && MailDate == o.MailDate && FromAddress == o.FromAddress
            && Subject == o.Subject && ToAddress == o.ToAddress;
    }
};

}  // namespace vexo
