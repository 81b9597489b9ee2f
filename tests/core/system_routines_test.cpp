/*
 * Covers decoding and escaping of link addresses, the program log, system error texts and the
 * network check. The log and the network check are also called from threads of their own, because
 * workers use them beside the application's thread.
 */
#include "core/base/system_routines.h"
#include "core/state/app_state.h"

#include <QRegularExpression>
#include <cerrno>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace vexo;

// Each escape is decoded in a single pass: %25 becomes "%", and the 41 behind it stays plain text.
// A zero byte, written as %00 or present as such, ends the result.
TEST(SystemRoutines, DecodeUrlDecodesOnceAndCutsAtNul)
{
    struct Case { QByteArray in, out; };
    const Case cases[] = {
        {"mailto:a%40b.c?subject=Hi%20there", "mailto:a@b.c?subject=Hi there"},
        {"%2541", "%41"},                     // once, not twice
        {"http://x/%zz%4", "http://x/%zz%4"}, // broken escapes stay
        {"file:///page.html%00.evil", "file:///page.html"},
        {QByteArray("a\0b", 3), "a"},
        {"a+b c", "a+b c"},                    // nothing else changed or encoded
        {"%C3%A9", "\xC3\xA9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeUrl(c.in), c.out) << c.in.toStdString();
}

// An escape already present stays as it is, so %20 does not turn into %2520. Bytes above 127 are
// escaped one by one, which gives two escapes for an accented letter in UTF-8.
TEST(SystemRoutines, CanonicalizeLinkUrlEscapesUnsafeCharacters)
{
    EXPECT_EQ(CanonicalizeLinkUrl("file:///home/u/My Pictures/a b.jpg"), "file:///home/u/My%20Pictures/a%20b.jpg");
    EXPECT_EQ(CanonicalizeLinkUrl("file:///x/%20y\"<>|\x7F\xC3\xA9"), "file:///x/%20y%22%3C%3E%7C%7F%C3%A9");
    EXPECT_EQ(CanonicalizeLinkUrl(QByteArray("a\0b", 3)), "a");
}

TEST(SystemRoutines, AddLogWritesOneTimedUtf8LineFromAnyThread)
{
    AppState app;
    std::vector<QString> shown;
    // The callback can run on whichever thread calls AddLog, and the four threads below append to
    // the same vector.
    std::mutex shownMutex;
    app.onLogText = [&](const QString& text) {
        std::lock_guard<std::mutex> lock(shownMutex);
        shown.push_back(text);
    };
    // The log entry loses the line break so that it stays one line, while the callback gets the
    // text unchanged.
    AddLog(app, QString::fromUtf8("Konto \xC3\xA9: 3 neue\r\nMails"));
    const QList<QByteArray> log = app.logSnapshot();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{1,2}:\\d{2}:\\d{2}.*: Konto \u00e9: 3 neueMails$"))
                    .match(QString::fromUtf8(log[0])).hasMatch())
        << log[0].toStdString();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], QString::fromUtf8("Konto \xC3\xA9: 3 neue\r\nMails"));

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 250; ++i)
                AddLog(app, QStringLiteral("line"));
        });
    for (auto& th : threads)
        th.join();
    // One entry from above plus 4 x 250 makes 1001; a lost or doubled entry would change the sum.
    // Taking the log also empties it.
    EXPECT_EQ(app.takeLog().size(), 1001);
    EXPECT_TRUE(app.logSnapshot().isEmpty());
}

TEST(SystemRoutines, ErrorTextsAndNetworkState)
{
    EXPECT_TRUE(GetLastErrorText(0).isEmpty());
    EXPECT_FALSE(GetLastErrorText(ENOENT).isEmpty());
    // Unknown state counts as connected; a worker thread never loads the backend itself.
    bool fromThread = false;
    // Joining at once makes the result visible here before it is read.
    std::thread([&] { fromThread = IsInternetConnected(); }).join();
    EXPECT_TRUE(fromThread);
    (void)IsInternetConnected();  // must not throw on the application's thread either
}
