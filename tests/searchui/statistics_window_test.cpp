// The statistics window: Help › Statistics fills it from the login's index and accounts, over a
// profile whose index ends in a cut-off record, and the logout empties it.

#include "search_ui_fixture.h"

#include <QAction>
#include <QTreeWidget>

using namespace vexo;
using namespace vexo::test;

namespace {

QList<QPair<QString, QString>> ReportRows(StatisticsWindow* w)
{
    QList<QPair<QString, QString>> rows;
    QTreeWidget* list = w->report();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows.append({list->topLevelItem(i)->text(0), list->topLevelItem(i)->text(1)});
    return rows;
}

}  // namespace

TEST(StatisticsWindow, ReportsEveryRowOverAnIndexWithACutOffLastRecord)
{
    SearchUi ui;
    ui.fill = [&](MailStore& s) {
        ui.plain(s, "sent one", "x", "Sent\\", "bob@example.org", "carol@example.org");
        ui.file(s, Message("Subject: in\r\nContent-Type: text/plain\r\n", "x\r\n"), "Inbox\\", "carol@example.org",
                {"a.pdf", "b.pdf"});
        ui.plain(s, "in two", "x", "Work\\", "dave@example.org", "BOB@example.org");
    };
    ui.writeProfile();
    // The index's newest record is written again at the end, cut off after 9 of its lines.
    const QString head = ui.profile() + QStringLiteral("MailHead.dat");
    QFile file(head);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ByteLines lines = SplitLines(file.readAll());
    file.close();
    ASSERT_GE(lines.size(), 66);
    lines += lines.mid(0, 9);
    ASSERT_TRUE(WriteLineFileAtomic(head, lines));
    ui.login();

    StatisticsWindow* w = ui.statistics();
    ASSERT_TRUE(w);
    ui.main()->action(QStringLiteral("Stats1"))->trigger();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Statistics"));
    const QList<QPair<QString, QString>> expected = {
        {QStringLiteral("Accounts:"), QStringLiteral("1")},
        {QStringLiteral("All eMails:"), QStringLiteral("3")},
        {QStringLiteral("Sent eMails:"), QStringLiteral("1")},
        {QStringLiteral("Received eMails:"), QStringLiteral("2")},
        {QStringLiteral("Sent eMails a day:"), ReportRows(w).value(4).second},   // depends on today
        {QStringLiteral("Received eMails a day:"), ReportRows(w).value(5).second},
        {QStringLiteral("All attachments:"), QStringLiteral("2")},
        {QStringLiteral("Sent attachments:"), QStringLiteral("0")},
        {QStringLiteral("Received attachments:"), QStringLiteral("2")},
        {QStringLiteral("eMails received by Acc"), QStringLiteral("2")},  // To bob, any letter case
        {QStringLiteral("eMails sent from Acc"), QStringLiteral("1")},
        {QStringLiteral("Difference for Acc"), QStringLiteral("1")},
    };
    EXPECT_EQ(ReportRows(w), expected);

    // Mails of a known age: the rates divide by the days since the oldest sent mail.
    w->fill(45000 + 1 / 8.0 + 10);
    EXPECT_EQ(ReportRows(w).value(4).second, QStringLiteral("0"));  // 1 / 10
    w->fill(45000 + 1 / 8.0 + 1);
    EXPECT_EQ(ReportRows(w).value(4).second, QStringLiteral("1"));
    EXPECT_EQ(ReportRows(w).value(5).second, QStringLiteral("2"));

    // The logout leaves nothing of the user.
    ASSERT_TRUE(ui.program->Logout());
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->report()->topLevelItemCount(), 0);
}

TEST(StatisticsWindow, AnEmptyProfileWithoutSentMail)
{
    SearchUi ui;
    ui.start();
    StatisticsWindow* w = ui.statistics();
    w->showStatistics();
    const QList<QPair<QString, QString>> rows = ReportRows(w);
    ASSERT_EQ(rows.size(), 12);
    for (int i = 1; i < 9; ++i)
        EXPECT_EQ(rows[i].second, QStringLiteral("0")) << rows[i].first.toStdString();
}
