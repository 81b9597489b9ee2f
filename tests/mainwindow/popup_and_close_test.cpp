// The new-mail pop-up's ticker and layout, and the main window's decisions on a close request
// and on the Logout command.
#include "mainwindow/lifecycle/close_request.h"
#include "mainwindow/popup/new_mail_ticker.h"

#include <gtest/gtest.h>

using namespace vexo;

namespace {

QList<QByteArray> Mails(std::initializer_list<std::pair<const char*, const char*>> subjectsAndSenders)
{
    QList<QByteArray> lines;
    for (const auto& [subject, from] : subjectsAndSenders)
        lines << "me@example.org" << subject << from;
    return lines;
}

// The ticker lines of `steps` steps.
QStringList Steps(NewMailTicker& ticker, const QList<QByteArray>& lines, int steps, QStringList* senders = nullptr)
{
    QStringList out;
    for (int i = 0; i < steps; ++i) {
        const std::optional<TickerView> v = ticker.Step(lines);
        out << (v ? v->tickerLine : QStringLiteral("<none>"));
        if (senders)
            *senders << (v ? v->fromLine : QString());
    }
    return out;
}

}  // namespace

TEST(NewMailTicker, ThreeMailsRotateInTurnAndTheSenderFollowsTheMailInFront)
{
    NewMailTicker ticker(QStringLiteral("From: "));
    const QList<QByteArray> lines = Mails({{"Alpha", "a@x"}, {"Beta", "b@x"}, {"Gamma", "g@x"}});
    QStringList senders;
    const QStringList shown = Steps(ticker, lines, 9 + 8 + 9 + 2, &senders);
    EXPECT_EQ(shown[0], QStringLiteral("Alpha -- Beta -- Gamma -- "));
    EXPECT_EQ(shown[1], QStringLiteral("lpha -- Beta -- Gamma -- A"));
    EXPECT_EQ(senders[0], QStringLiteral("From: a@x"));
    // "Alpha -- " has 9 characters: after 9 steps the second mail comes to the front.
    EXPECT_EQ(shown[9], QStringLiteral("Beta -- Gamma -- Alpha -- "));
    EXPECT_EQ(senders[9], QStringLiteral("From: b@x"));
    EXPECT_EQ(shown[17], QStringLiteral("Gamma -- Alpha -- Beta -- "));
    EXPECT_EQ(senders[17], QStringLiteral("From: g@x"));
    // After the last mail one step draws nothing, then the first is in front again.
    EXPECT_EQ(shown[26], QStringLiteral("<none>"));
    EXPECT_EQ(shown[27], QStringLiteral("Alpha -- Beta -- Gamma -- "));
}

TEST(NewMailTicker, ASingleShortSubjectStandsStillALongOneRotates)
{
    struct Case {
        QByteArray subject;
        bool standsStill;
    } cases[] = {{QByteArray(20, 's'), true}, {QByteArray(29, 's'), true}, {QByteArray(30, 'l'), false},
                 {"Vierzig Zeichen mit \xc3\xa4 und \xc3\xb6 sind hier: 1234567", false}};
    for (const Case& c : cases) {
        NewMailTicker ticker;
        const QList<QByteArray> lines{"me", c.subject, "from@x"};
        const QString subject = QString::fromUtf8(c.subject);
        const std::optional<TickerView> first = ticker.Step(lines);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->stopTimer, c.standsStill) << c.subject.constData();
        if (c.standsStill) {
            EXPECT_EQ(first->tickerLine, subject);
            continue;
        }
        const QString full = subject + QStringLiteral(" -- ");
        EXPECT_EQ(first->tickerLine, full);
        EXPECT_EQ(ticker.Step(lines)->tickerLine, full.mid(1) + full.left(1));
        // One character a step, and after the whole text it starts over.
        const QStringList later = Steps(ticker, lines, int(full.size()) - 2);
        EXPECT_EQ(later.last(), full.right(1) + full.chopped(1));
        EXPECT_EQ(Steps(ticker, lines, 2), (QStringList{QStringLiteral("<none>"), full}));
    }
}

TEST(NewMailTicker, AStepEveryNinthTickAndOnlyWholeMailsAreRead)
{
    NewMailTicker ticker;
    int steps = 0;
    for (int i = 0; i < 90; ++i)
        steps += ticker.Tick() ? 1 : 0;
    EXPECT_EQ(steps, 10);  // 20 ms ticks: one step every 180 ms

    // An empty list and a mail still being added (4 or 5 lines) draw what is whole.
    NewMailTicker empty;
    EXPECT_FALSE(empty.Step({}));
    EXPECT_EQ(empty.record(), 0);
    QList<QByteArray> lines = Mails({{"Only", "o@x"}});
    for (const QByteArray& partial : {QByteArray("to"), QByteArray("Half")}) {
        lines << partial;
        NewMailTicker t;
        const std::optional<TickerView> v = t.Step(lines);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->tickerLine, QStringLiteral("Only"));
        EXPECT_EQ(v->fromLine, QStringLiteral("o@x"));
    }
    EXPECT_EQ(PopupSubjects(lines), QStringList{QStringLiteral("Only")});
}

TEST(NewMailPopupLayout, BottomRightOfTheWorkAreaWhereverItStarts)
{
    // A work area that does not start at the screen's corner (a panel at the left and the top,
    // a second screen at the right).
    for (const QRect& area : {QRect(0, 0, 1920, 1040), QRect(64, 32, 1856, 1048), QRect(1920, 0, 1280, 1024)}) {
        const PopupLayout l = NewMailPopupLayout(area, 320, -15);
        EXPECT_EQ(l.window.height(), 2 * 15 + 20);
        EXPECT_EQ(l.window.right(), area.right());
        EXPECT_EQ(l.window.bottom(), area.bottom());
        EXPECT_TRUE(area.contains(l.window));
        EXPECT_EQ(l.fromLabel, QRect(5, 3, 310, 50 / 2 - 6));
        EXPECT_EQ(l.tickerLabel, QRect(5, 50 / 2 + 3, 310, 50 / 2 - 6));
    }
}

TEST(CloseRequest, RefusalsWaitsAndTheLogoutRule)
{
    struct Case {
        WorkState state;
        CloseDecision close;
        bool logout;
    } cases[] = {
        {{}, CloseDecision::Allow, true},
        {{.editorWindowOpen = true}, CloseDecision::RefuseBusy, false},
        {{.sendAllRunning = true}, CloseDecision::RefuseBusy, false},
        {{.editorWindowOpen = true, .checkRunning = true}, CloseDecision::RefuseBusy, false},
        {{.indexBeingWritten = true}, CloseDecision::RefuseSilently, true},
        {{.checkRunning = true}, CloseDecision::WaitForCheck, false},
        // The close already asked the check to stop: the next request closes.
        {{.checkRunning = true, .closeRequestedOnce = true}, CloseDecision::Allow, false},
        {{.indexBeingWritten = true, .checkRunning = true}, CloseDecision::WaitForCheck, false},
        {{.indexBeingWritten = true, .checkRunning = true, .closeRequestedOnce = true}, CloseDecision::RefuseSilently,
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecideCloseRequest(c.state), c.close) << int(&c - cases);
        EXPECT_EQ(LogoutAllowed(c.state), c.logout) << int(&c - cases);
    }
}
