// The send report window offscreen: a panel per send, free slots taken again, the height that
// follows the panels, plain-text labels, and the close 1.5 s after the last panel went.
#include "send_test_util.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>

using namespace vexo;
using namespace vexo::test;

namespace {

TEST(SendReport, PanelsComeAndGoAndTheWindowClosesAfterTheLast)
{
    SendReportWindow report;
    EXPECT_EQ(report.objectName(), QStringLiteral("Form17"));
    const int a = report.NewPanel("Work", "ann@x.org", "First <b>subject</b>");
    EXPECT_TRUE(report.isVisible());
    EXPECT_EQ(report.pos(), QGuiApplication::primaryScreen()->availableGeometry().topLeft());
    const int b = report.NewPanel("Home", "Bob <bob@x.org>", "Second");
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(report.shownPanelCount(), 2);
    // Texts from mail stay text.
    EXPECT_EQ(report.statusLabel(a)->textFormat(), Qt::PlainText);
    EXPECT_EQ(report.statusLabel(a)->text(), QStringLiteral("First <b>subject</b>"));
    EXPECT_EQ(report.infoLabel(b)->text(), QStringLiteral("Bob <bob@x.org>"));
    // Two panels: twice the panel height and the margins.
    EXPECT_EQ(report.height(), 2 * SendReportWindow::kPanelHeight + 10);
    // A new panel starts with a busy bar; progress beyond the maximum shows a full one.
    EXPECT_EQ(report.progressBar(a)->maximum(), 0);
    report.setProgress(a, 600, 1205);
    EXPECT_EQ(report.progressBar(a)->value(), 600);
    report.setProgress(a, 5000, 1205);
    EXPECT_EQ(report.progressBar(a)->value(), 1205);
    report.setProgress(a, 3'000'000'000LL, 6'000'000'000LL);
    EXPECT_EQ(report.progressBar(a)->value() * 2, report.progressBar(a)->maximum());

    // The first send ends: the window stays for the second.
    report.hidePanel(a);
    report.CloseSendReportWhenIdle();
    EXPECT_FALSE(report.closeTimer()->isActive());
    EXPECT_EQ(report.height(), SendReportWindow::kPanelHeight + 10);
    // A third send takes the free slot.
    EXPECT_EQ(report.NewPanel("Work", "carol@x.org", "Third"), a);
    EXPECT_EQ(report.slotCount(), 2);
    EXPECT_EQ(report.progressBar(a)->value(), 0);

    report.hidePanel(a);
    report.hidePanel(b);
    report.CloseSendReportWhenIdle();
    EXPECT_TRUE(report.closeTimer()->isActive());
    EXPECT_EQ(report.closeTimer()->interval(), 1500);
    // A send that starts while the timer runs keeps the window open.
    const int c = report.NewPanel("Work", "dan@x.org", "Fourth");
    EXPECT_FALSE(report.closeTimer()->isActive());
    QTest::qWait(1700);
    EXPECT_TRUE(report.isVisible());
    report.hidePanel(c);
    report.CloseSendReportWhenIdle();
    QTest::qWait(1200);
    EXPECT_TRUE(report.isVisible());
    ASSERT_TRUE(WaitUntil([&] { return !report.isVisible(); }, 1500));
}

TEST(SendReport, LongTextsWrapAndThePanelGrows)
{
    SendReportWindow report;
    const QByteArray longSubject = QByteArray("A subject that goes on and on ").repeated(6);
    const int slot = report.NewPanel("Work", "a@x.org; b@x.org; c@x.org", longSubject);
    EXPECT_TRUE(report.statusLabel(slot)->wordWrap());
    EXPECT_GT(report.height(), SendReportWindow::kPanelHeight + 10);
    QTest::qWait(50);
    // Every label lies inside its panel, above the progress bar.
    QFrame* panel = report.panel(slot);
    const QRect bar = report.progressBar(slot)->geometry();
    for (QLabel* l : {report.titleLabel(slot), report.infoLabel(slot), report.statusLabel(slot)}) {
        EXPECT_TRUE(panel->rect().contains(l->geometry())) << l->objectName().toStdString();
        EXPECT_LE(l->geometry().bottom(), bar.top()) << l->objectName().toStdString();
    }
}

}  // namespace
