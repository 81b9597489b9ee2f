// SIGTERM and SIGINT reach the event loop as a signal, so the program closes the ordinary way.
#include "platform/termination_signals.h"

#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

using namespace vexo;

TEST(TerminationSignals, TermAndIntArriveInTheEventLoop)
{
    TerminationSignals termination;
    ASSERT_TRUE(termination.installed());
    QSignalSpy spy(&termination, &TerminationSignals::terminationRequested);
    ::raise(SIGTERM);
    ::raise(SIGINT);
    QTest::qWaitFor([&] { return spy.size() >= 2; }, 5000);
    ASSERT_EQ(spy.size(), 2);
    EXPECT_EQ(spy[0][0].toInt(), SIGTERM);
    EXPECT_EQ(spy[1][0].toInt(), SIGINT);
}
