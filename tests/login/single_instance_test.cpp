// The single-instance test and the command-line hand-off, with a real second process.
#include "core/base/linefile.h"
#include "core/login/command_line.h"
#include "core/login/paths.h"
#include "core/state/app_state.h"
#include "platform/single_instance.h"
#include "support/test_paths.h"

#include <QEventLoop>
#include <QLocalSocket>
#include <QProcess>
#include <QTimer>
#include <QtEndian>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace vexo;

namespace {

// Checks how a second copy of the program gives its command line to the running one, from the
// bytes of a single record up to a real second process. The first tests take records through
// EncodeHandOver and DecodeHandOver; HandOverTest then serves from this process and starts a
// helper program as the second copy, whose arguments arrive only when VHandle.dat holds the handle
// the server was given. The remaining tests cover access to the socket, what HandleCommandLine
// opens, and the choice of the data root. A ScratchHome has to exist before ResolveDataRoot is
// called, because it decides the folder found.
TEST(HandOverRecord, TextCountAndByteCount)
{
    struct Case { QStringList args; QByteArray text; };
    const Case cases[] = {
        {{}, ""},
        {{"a b.eml"}, "a b.eml"},
        {{"/m", "mailto:x@y.z"}, "/m\r\nmailto:x@y.z\r\n"},
        {{"/tmp/Пётр.eml"}, QStringLiteral("/tmp/Пётр.eml").toUtf8()},
    };
    for (const Case& c : cases) {
        CommandLineHandOver rec{quint32(c.args.size()), GetCommandLineText(c.args)};
        EXPECT_EQ(rec.text, c.text);
        const QByteArray wire = EncodeHandOver(rec);
        EXPECT_EQ(qFromLittleEndian<quint32>(wire.constData()), quint32(c.args.size()));
        // The count is in UTF-8 bytes, not characters, and includes the closing zero, so an empty
        // text still counts 1.
        EXPECT_EQ(qFromLittleEndian<quint32>(wire.constData() + 4), quint32(c.text.size() + 1));
        EXPECT_EQ(wire.back(), '\0');
        CommandLineHandOver back;
        qsizetype used = 0;
        ASSERT_EQ(DecodeHandOver(wire, back, &used), HandOverParse::Complete);
        EXPECT_EQ(used, wire.size());
        EXPECT_EQ(back.argumentCount, rec.argumentCount);
        EXPECT_EQ(back.text, rec.text);
        // Every shorter prefix is incomplete, never a record.
        for (qsizetype n = 0; n < wire.size(); ++n)
            EXPECT_EQ(DecodeHandOver(wire.left(n), back, &used), HandOverParse::NeedMore);
    }
}

TEST(HandOverRecord, MalformedRecordsAreRefused)
{
    // Builds only the eight header bytes, both numbers little-endian; each case adds its own body.
    auto header = [](quint32 count, quint32 bytes) {
        QByteArray h(8, '\0');
        qToLittleEndian<quint32>(count, h.data());
        qToLittleEndian<quint32>(bytes, h.data() + 4);
        return h;
    };
    // The last case has no body, yet must be Invalid and not NeedMore: an excessive length is
    // refused from the header alone, without waiting for the bytes. The third needs the explicit
    // size 5, since a plain C string would end at its first zero.
    const QByteArray cases[] = {
        header(0, 0),                            // no room for the closing zero
        header(1, 4) + "abcd",                   // last byte is not zero
        header(1, 5) + QByteArray("ab\0c\0", 5), // zero inside the text
        header(1, MaxHandOverBytes + 2),         // too long
    };
    for (const QByteArray& c : cases) {
        CommandLineHandOver rec;
        EXPECT_EQ(DecodeHandOver(c, rec, nullptr), HandOverParse::Invalid) << c.toHex().toStdString();
    }
}

// The running copy in this process; the second copy is the helper program.
class HandOverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = ResolveDataRoot(QString());
        instance = std::make_unique<SingleInstance>(root);
        ASSERT_EQ(instance->start({}), SingleInstance::Outcome::FirstCopy);
        // A hand-off is delivered only when VHandle.dat names this same number.
        instance->setInstanceHandle(4242);
        QObject::connect(instance.get(), &SingleInstance::commandLineReceived,
                         [this](quint32 count, const QByteArray& text) { received.append({count, text}); });
    }

    // Runs the second copy with `args` while this copy's event loop serves it; returns its output.
    QString runSecondCopy(const QStringList& args, int* exitCode = nullptr)
    {
        return test::RunWhileServing(QStringLiteral(VEXO_SINGLE_INSTANCE_HELPER), args, exitCode);
    }

    // Declared first, so the scratch folder is there before SetUp resolves the root and is removed
    // only after the instance has been destroyed.
    test::ScratchHome home;
    QString root;
    std::unique_ptr<SingleInstance> instance;
    QList<CommandLineHandOver> received;
};

TEST_F(HandOverTest, SecondCopyHandsItsArgumentsOver)
{
    ASSERT_TRUE(WriteInstanceHandle(root, 4242));
    EXPECT_EQ(home.read("VHandle.dat"), "4242");
    struct Case { QStringList args; QByteArray text; };
    const Case cases[] = {
        {{}, ""},
        {{"/home/u/Mail one.eml"}, "/home/u/Mail one.eml"},
        {{"/m", "mailto:r@x.org?subject=Hi&body=T"}, "/m\r\nmailto:r@x.org?subject=Hi&body=T\r\n"},
    };
    for (const Case& c : cases) {
        // Emptied for each run, so that a size of 1 below means exactly one delivery by this
        // second copy.
        received.clear();
        EXPECT_EQ(runSecondCopy(c.args), QStringLiteral("HandedOver"));
        ASSERT_EQ(received.size(), 1);
        EXPECT_EQ(received[0].argumentCount, quint32(c.args.size()));
        EXPECT_EQ(received[0].text, c.text);
    }
}

// A wrong or unreadable handle gives NotDelivered, while an absent file gives AlreadyRunning. In
// all three runs the server must receive nothing.
TEST_F(HandOverTest, StaleOrMissingHandleSendsNothing)
{
    // VHandle.dat from an earlier run names another copy.
    ASSERT_TRUE(WriteInstanceHandle(root, 777));
    EXPECT_EQ(runSecondCopy({"/m", "mailto:a@b.c"}), QStringLiteral("NotDelivered"));
    home.write("VHandle.dat", "not a number");
    EXPECT_EQ(runSecondCopy({}), QStringLiteral("NotDelivered"));
    QFile::remove(home.file("VHandle.dat"));
    EXPECT_EQ(runSecondCopy({}), QStringLiteral("AlreadyRunning"));
    EXPECT_TRUE(received.isEmpty());
}

TEST_F(HandOverTest, ServerDropsMalformedRecordAndKeepsServing)
{
    QLocalSocket raw;
    raw.connectToServer(instance->serverPath());
    QEventLoop loop;
    QObject::connect(&raw, &QLocalSocket::disconnected, &loop, &QEventLoop::quit);
    // Ends the wait after ten seconds, so a server that keeps the connection open fails the state
    // check below instead of hanging the test.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    ASSERT_TRUE(raw.waitForConnected(5000));
    QByteArray bad(8, '\0');
    qToLittleEndian<quint32>(1, bad.data());
    qToLittleEndian<quint32>(3, bad.data() + 4);
    raw.write(bad + "abc");  // byte count 3, but no closing zero
    raw.flush();
    loop.exec();
    EXPECT_EQ(raw.state(), QLocalSocket::UnconnectedState);
    EXPECT_TRUE(received.isEmpty());

    // The handle file is needed only now: the raw socket above went straight to the server, while
    // the helper looks for the handle first.
    ASSERT_TRUE(WriteInstanceHandle(root, 4242));
    EXPECT_EQ(runSecondCopy({"x"}), QStringLiteral("HandedOver"));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].text, "x");
}

TEST(SingleInstancePaths, SocketIsPrivateToTheUser)
{
    test::ScratchHome home;
    SingleInstance first(ResolveDataRoot(QString()));
    ASSERT_EQ(first.start({}), SingleInstance::Outcome::FirstCopy);
    const QFileInfo socket(first.serverPath());
    ASSERT_TRUE(socket.exists());
    EXPECT_TRUE(first.serverPath().contains(QLatin1String(SingleInstanceGuid)));
    // Only the group and other bits are masked out for the comparison; the owner's bits may be
    // anything.
    EXPECT_EQ(socket.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    const QFileInfo folder(socket.absolutePath());
    // Without the execute bit on the folder, other users cannot reach the socket inside it,
    // whatever the socket's own mode is.
    EXPECT_EQ(folder.permissions() & (QFile::ExeGroup | QFile::ExeOther | QFile::WriteOther), QFile::Permissions());
}

// Keeps each call as a list entry, so opening something twice shows up as an extra element.
struct RecordingTargets : CommandLineTargets {
    QStringList viewed, links;
    void openMailInViewer(const QString& p) override { viewed << p; }
    void openMailtoLink(const QString& l) override { links << l; }
};

TEST(HandleCommandLine, OpensEmlFilesAndMailtoOncePerStart)
{
    struct Case { QStringList args; QStringList viewed; QStringList links; QString text; };
    test::ScratchHome home;
    home.write("in/A.EML", "Subject: x\r\n\r\nbody\r\n");
    home.write("in/notes.txt", "x");
    const QString eml = home.file("in/A.EML");
    // The program name is skipped and "/m" is left out of the text. A.EML passes despite its
    // capitals; missing.eml fails because there is no such file, and notes.txt because of its
    // extension, though it exists.
    const Case cases[] = {
        {{"vexo-mail", eml}, {eml}, {}, eml},
        {{"vexo-mail", home.file("in/missing.eml"), home.file("in/notes.txt")}, {}, {},
         home.file("in/missing.eml") + " " + home.file("in/notes.txt")},
        {{"vexo-mail", "/m", "MAILTO:r@x.org?subject=S&body=T"}, {}, {"MAILTO:r@x.org?subject=S&body=T"},
         "MAILTO:r@x.org?subject=S&body=T"},
        {{"vexo-mail"}, {}, {}, ""},
    };
    for (const Case& c : cases) {
        // A new AppState stands for a new start. The second call below reuses it, which is what
        // keeps the mail or link from opening again.
        AppState app;
        app.dataRoot = ResolveDataRoot(QString());
        RecordingTargets targets;
        HandleCommandLine(app, c.args, 31337, targets);
        EXPECT_EQ(targets.viewed, c.viewed);
        EXPECT_EQ(targets.links, c.links);
        EXPECT_EQ(app.commandLineText, c.text);
        EXPECT_EQ(home.read("VHandle.dat"), "31337");
        // After a logout phase 2 runs again: the handle is rewritten, nothing opens twice.
        HandleCommandLine(app, c.args, 31338, targets);
        EXPECT_EQ(targets.viewed, c.viewed);
        EXPECT_EQ(targets.links, c.links);
        EXPECT_EQ(home.read("VHandle.dat"), "31338");
    }
}

TEST(DataRoot, EnvironmentThenWritableProgramFolderThenXdg)
{
    test::ScratchHome home;
    EXPECT_EQ(ResolveDataRoot(QStringLiteral("/usr/bin")), QDir::cleanPath(home.path()));
    // The variable wins over the program folder, so it must go before the later choices can be
    // seen.
    qunsetenv("VEXO_MAIL_HOME");
    QTemporaryDir programDir;
    EXPECT_EQ(ResolveDataRoot(programDir.path()), QDir::cleanPath(programDir.path()));
    const QByteArray oldXdg = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/xdg/data");
    if (::geteuid() != 0) {  // root may write anywhere
        EXPECT_EQ(ResolveDataRoot(QStringLiteral("/usr/bin")), QStringLiteral("/xdg/data/Vexo-Mail"));
    }
    // A folder that does not exist cannot be chosen even by root, so this check needs no user
    // test.
    EXPECT_EQ(ResolveDataRoot(QStringLiteral("/no/such/folder")), QStringLiteral("/xdg/data/Vexo-Mail"));
    qputenv("XDG_DATA_HOME", oldXdg);
    // The environment belongs to the whole process, so the variable is set again before the test
    // ends.
    qputenv("VEXO_MAIL_HOME", QFile::encodeName(home.path()));
}

}  // namespace
