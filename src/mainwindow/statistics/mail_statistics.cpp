/*
 * Turns one walk over the mail index into the labelled rows of a report. BuildStatisticsReport
 * reads the accounts, hands their sent folders and addresses to CountMailFigures, derives the day
 * span with StatisticsDays and the daily rates with PerDay, and then sets a language text before
 * each number. The per-account counters are tied to the accounts by position alone, so the lists
 * must keep the same order from start to end.
 */
#include "mainwindow/statistics/mail_statistics.h"

#include "core/base/daynumber.h"
#include "core/base/text_routines.h"
#include "core/profile/account_store.h"
#include "core/profile/profile_error.h"
#include "core/state/app_state.h"
#include "core/state/locks.h"
#include "core/store/mail_store.h"
#include "core/texts/language_texts.h"

#include <QSet>

#include <cmath>

namespace vexo {

MailFigures CountMailFigures(MailStore& store, const QList<QByteArray>& sentFolders,
                             const QList<QByteArray>& addresses)
{
    MailFigures f;
    const QSet<QByteArray> sent(sentFolders.begin(), sentFolders.end());
    QList<QByteArray> wanted;
    for (const QByteArray& a : addresses)
        wanted.append(LowerAscii(a));
    // Both lists get one zero per address before the walk, since the loop below writes them by
    // index.
    f.toAddress.fill(0, addresses.size());
    f.sentFromAddress.fill(0, addresses.size());
    auto older = [](double& oldest, double date) {
        if (oldest < 0 || date < oldest)
            oldest = date;
    };
    // Records cut off at the end of MailHead.dat are not records of the index (the store keeps
    // them apart until a repair), so the walk never reads past a record.
    store.ForEachMailHead([&](const MailRecord& r) {
        ++f.all;
        // What follows the fixed lines of a record is one attachment name a line, so a record with
        // two lines more than kMailHeadFixedLines adds 2.
        const qint64 n = r.lineCount() - kMailHeadFixedLines;
        const bool isSent = sent.contains(store.MailHeadLine(&r, 5));
        // A damaged record keeps its texts; its date counts only when it reads as a day number.
        const std::optional<double> date =
            r.damaged() ? ParseDayNumber(store.MailHeadLine(&r, 2)) : std::optional<double>(r.mailDate());
        f.attachments += n;
        if (date)
            older(f.oldestDate, *date);
        if (isSent) {
            ++f.sent;
            f.sentAttachments += n;
            if (date)
                older(f.oldestSentDate, *date);
        }
        if (!wanted.isEmpty()) {
            const QByteArray to = LowerAscii(store.MailHeadLine(&r, 1));
            const QByteArray from = isSent ? LowerAscii(store.MailHeadLine(&r, 3)) : QByteArray();
            // The loop does not stop at a match: when two accounts share an address, the mail
            // counts for both.
            for (qsizetype i = 0; i < wanted.size(); ++i) {
                if (to == wanted[i])
                    ++f.toAddress[i];
                if (isSent && from == wanted[i])
                    ++f.sentFromAddress[i];
            }
        }
        return true;
    });
    return f;
}

qint64 StatisticsDays(const MailFigures& figures, double now)
{
    const double since = figures.oldestSentDate >= 0 ? figures.oldestSentDate : figures.oldestDate;
    if (since < 0)
        return 1;
    // With `now` at 45010.2 and the oldest mail at 45000.9 the gap is 9.3, so 9 days. A gap under
    // one day gives 0 and is raised to 1, which keeps the divisor positive. A date later than
    // `now` counts by its distance.
    return std::max<qint64>(1, qint64(std::trunc(std::fabs(now - since))));
}

qint64 PerDay(qint64 count, qint64 days)
{
    if (days <= 0)
        return count;
    // 7 mails in 2 days: whole 3, rest 1, a tie with 3 odd, so 4. 5 mails in 2 days: whole 2, rest
    // 1, a tie with 2 even, so it stays 2.
    const qint64 whole = count / days;
    const qint64 rest = count % days;
    // Halves go to the even neighbour; compared in integers, so no rounding error decides it.
    if (2 * rest > days || (2 * rest == days && whole % 2 != 0))
        return whole + 1;
    return whole;
}

QList<StatisticsRow> BuildStatisticsReport(const AppState& app, MailStore& store, const AccountStore& accounts,
                                           double now)
{
    // The accounts first: AccountStoreLock is not taken inside the index walk.
    QList<TMailAccount> list;
    try {
        const int max = accounts.GetAccountMaxIndex();
        for (int i = 0; i <= max; ++i) {
            TMailAccount a;
            if (accounts.GetAccountByIndex(i, a))
                list.append(a);
        }
    } catch (const ProfileFileError&) {
        list.clear();  // a damaged account file: the report shows no account
    }
    // Filled in step with `list`, so entry i of the counters in `f` belongs to account i. With no
    // accounts there are no sent folders either, and the received figures then equal the totals.
    QList<QByteArray> sentFolders, addresses;
    for (const TMailAccount& a : list) {
        sentFolders.append(a.SentFolder);
        addresses.append(a.MailAddress);
    }
    const MailFigures f = CountMailFigures(store, sentFolders, addresses);
    const qint64 days = StatisticsDays(f, now);

    QList<StatisticsRow> rows;
    auto add = [&](int line, const char* fallback, qint64 value, const QString& suffix = QString()) {
        rows.append(StatisticsRow{LanguageText(app, line, QString::fromUtf8(fallback)) + suffix, value});
    };
    add(776, "Accounts:", list.size());
    add(777, "All eMails:", f.all);
    add(778, "Sent eMails:", f.sent);
    add(779, "Received eMails:", f.all - f.sent);
    add(780, "Sent eMails a day:", PerDay(f.sent, days));
    add(781, "Received eMails a day:", PerDay(f.all - f.sent, days));
    add(782, "All attachments:", f.attachments);
    add(783, "Sent attachments:", f.sentAttachments);
    add(784, "Received attachments:", f.attachments - f.sentAttachments);
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString name = QString::fromUtf8(list[i].AccountName);
        add(785, "eMails received by ", f.toAddress[i], name);
        add(786, "eMails sent from ", f.sentFromAddress[i], name);
        // Negative when the account sent more than it received.
        add(787, "Difference for ", f.toAddress[i] - f.sentFromAddress[i], name);
    }
    return rows;
}

}  // namespace vexo
