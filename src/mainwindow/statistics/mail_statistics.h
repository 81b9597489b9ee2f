#pragma once
// The statistics report (the "Stats" window): figures about the stored mails and the accounts,
// computed from the mail index alone, in one walk under MailIndexLock (so a running check cannot
// add a mail between two rows). No mail is read from Mail.dat.
//
// A sent mail is a mail whose folder is the sent folder of some account.

#include <QByteArray>
#include <QList>
#include <QString>

namespace vexo {

struct AppState;
class AccountStore;
class MailStore;

// The figures of one walk of the index.
struct MailFigures {
    qint64 all = 0;               // records
    qint64 sent = 0;              // sent mails
    qint64 attachments = 0;       // attachment names of all records
    qint64 sentAttachments = 0;   // attachment names of the sent mails
    double oldestSentDate = -1;   // the oldest sent mail's day number; -1 when there is none
    double oldestDate = -1;       // the oldest mail's day number; -1 for an empty store
    // Per account address asked for: records whose To text equals it, and sent mails whose From
    // text equals it (both compared lower-cased, the whole text).
    QList<qint64> toAddress;
    QList<qint64> sentFromAddress;
};

// Walks the index once (taking MailIndexLock). `sentFolders` are the accounts' sent folders.
MailFigures CountMailFigures(MailStore& store, const QList<QByteArray>& sentFolders,
                             const QList<QByteArray>& addresses);

// The days the per-day rows divide by: the whole days between `now` and the oldest sent mail, at
// least 1. With no sent mail, the days since the oldest mail (the sent rate is then 0 and the
// received rate stays a rate); 1 for an empty store.
qint64 StatisticsDays(const MailFigures& figures, double now);
// `count` / `days` to the nearest integer, halves to even.
qint64 PerDay(qint64 count, qint64 days);

struct StatisticsRow {
    QString label;
    qint64 value = 0;
};

// Every row of the report, in order: the number of accounts, all mails, sent, received (all -
// sent), sent a day, received a day, all attachments, sent attachments, received attachments;
// then per account in file order its mails received (To is its address), sent (From is its
// address, in a sent folder) and the difference. `now` is today's day number. An account file
// that cannot be read ends the account rows where it breaks.
QList<StatisticsRow> BuildStatisticsReport(const AppState& app, MailStore& store, const AccountStore& accounts,
                                           double now);

}  // namespace vexo
