// The desktop integration written into temporary XDG folders and checked with the desktop's own
// tools: desktop-file-validate for every entry, xdg-mime for the defaults.
#include "platform/desktop_integration.h"
#include "support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vexo;

namespace {

// A path with every character the Exec quoting must take care of.
const QString kAwkwardProgram = QStringLiteral("/opt/My Apps/vexo \"mail\" $HOME `x` 100%\\b/vexo-mail");

// Each test gets a fresh temporary folder, and the locations point into it, so nothing of the real
// user's settings is read or changed through them.
class DesktopIntegrationTest : public ::testing::Test {
protected:
    // Only path strings are set here; no folder is made. A test that writes a file itself must
    // first create the parent. The applications path lies under /data because queryDefault passes
    // that parent as XDG_DATA_HOME.
    DesktopIntegrationTest()
    {
        where.applications = dir.path() + "/data/applications";
        where.configHome = dir.path() + "/config";
        where.desktop = dir.path() + "/Desktop";
    }
    // The awkward path is the default, so a test that names no program also exercises the quoting.
    DesktopIntegration integration(const QString& program = kAwkwardProgram)
    {
        return DesktopIntegration(program, where);
    }
    QString entryPath(const char* name) const { return where.applications + "/" + name; }

    // desktop-file-validate's verdict: empty when the file is valid, else its output.
    static QString validate(const QString& path)
    {
        QProcess p;
        p.start(QStringLiteral("desktop-file-validate"), {path});
        // False on a failed start as well as on a timeout. The text returned is not empty, so a
        // machine without the tool fails the test instead of passing it.
        if (!p.waitForFinished(30000))
            return QStringLiteral("desktop-file-validate did not run (package desktop-file-utils)");
        const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        // Exit code 0 alone is not enough: output with the word "error" fails too. Warnings and
        // hints without that word pass.
        return p.exitCode() == 0 && !out.contains("error") ? QString() : out + " (exit " + QString::number(p.exitCode()) + ")";
    }
    // What xdg-mime says is the default for a type, with only our folders in view.
    QString queryDefault(const char* mimeType) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", dir.path() + "/data");
        env.insert("XDG_CONFIG_HOME", where.configHome);
        // A folder that does not exist hides the system-wide entries. Leaving the variable unset
        // would not do, since the XDG rules then fall back to the system's folders.
        env.insert("XDG_DATA_DIRS", dir.path() + "/none");
        env.insert("XDG_CONFIG_DIRS", dir.path() + "/none");
        // xdg-mime picks a desktop's own query tool by these variables. Without them it takes the
        // generic way, which reads mimeapps.list, so the answer does not depend on the session the
        // test runs in.
        for (const char* desktop : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
            env.remove(desktop);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("xdg-mime"), {"query", "default", mimeType});
        if (!p.waitForFinished(30000))
            return QStringLiteral("xdg-mime did not run (package xdg-utils)");
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // Declared before the locations and deleted with all its contents when the test ends.
    QTemporaryDir dir;
    DesktopLocations where;
};

TEST(ExecQuoting, EveryArgumentIsQuotedAndItsSpecialCharactersEscaped)
{
    struct Case {
        const char* argument;
        const char* exec;
    };
    // Two layers of escaping show here. Quoting puts one backslash before a quote, dollar,
    // backtick or backslash; the desktop file's string format then doubles every backslash. So $
    // becomes \\$ in the file, and a single backslash goes from one to two to four. A percent sign
    // is doubled instead, as it would otherwise start a field code such as %u.
    const Case cases[] = {
        {"/usr/bin/vexo-mail", "\"/usr/bin/vexo-mail\""},
        {"/opt/My Apps/vexo-mail", "\"/opt/My Apps/vexo-mail\""},
        {"/a\"b", "\"/a\\\\\"b\""},
        {"/a$b", "\"/a\\\\$b\""},
        {"/a`b", "\"/a\\\\`b\""},
        {"/a\\b", "\"/a\\\\\\\\b\""},  // a backslash is written as four
        {"/100%", "\"/100%%\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuoteExecArgument(QString::fromUtf8(c.argument)), QString::fromUtf8(c.exec)) << c.argument;
}

TEST_F(DesktopIntegrationTest, DefaultMailClientAndEmlTypeAreValidEntriesThatTheDesktopReportsAsDefaults)
{
    // A mimeapps.list of the user's with other defaults, associations and comments.
    const QByteArray existing = "# my defaults\n"
                                "[Added Associations]\n"
                                "text/plain=editor.desktop;\n"
                                "\n"
                                "[Default Applications]\n"
                                "text/html=browser.desktop\n"
                                "x-scheme-handler/mailto = other-mail.desktop\n"
                                "\n"
                                "[Removed Associations]\n"
                                "image/png=viewer.desktop;\n";
    // QFile does not create missing folders, so the open below would fail without this.
    QDir().mkpath(where.configHome);
    {
        // The inner block closes the file, which flushes it to disk before the registration reads
        // it.
        QFile f(where.mimeAppsList());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(existing);
    }
    DesktopIntegration desk = integration();
    IntegrationReport r = desk.RegisterAsDefaultMailClient();
    EXPECT_TRUE(r.ok()) << r.message().toStdString();
    r = desk.RegisterEmlFileType();
    EXPECT_TRUE(r.ok()) << r.message().toStdString();

    const QByteArray mail = test::ReadFile(entryPath(kMailDesktopEntry));
    // The awkward path as it stands in the file: "mail" turns into \\"mail\\", $HOME into \\$HOME,
    // and 100%\b into 100%%\\\\b. The /m and %u stay outside the quotes, because a field code
    // inside a quoted argument is not reliably expanded.
    EXPECT_TRUE(mail.contains("\nExec=\"/opt/My Apps/vexo \\\\\"mail\\\\\" \\\\$HOME \\\\`x\\\\` 100%%\\\\\\\\b/vexo-mail\" "
                              "/m %u\n"))
        << mail.toStdString();
    EXPECT_TRUE(mail.contains("\nMimeType=x-scheme-handler/mailto;\n"));
    const QByteArray eml = test::ReadFile(entryPath(kEmlDesktopEntry));
    // The message file's entry passes the path straight after the program, without the /m of the
    // mail entry.
    EXPECT_TRUE(eml.contains("vexo-mail\" %f\n")) << eml.toStdString();
    EXPECT_TRUE(eml.contains("\nNoDisplay=true\n"));
    // Comparing with an empty string, not just testing for success, makes a failure print the
    // validator's own output.
    EXPECT_EQ(validate(entryPath(kMailDesktopEntry)), QString());
    EXPECT_EQ(validate(entryPath(kEmlDesktopEntry)), QString());

    EXPECT_EQ(queryDefault(kMailtoMimeType), "vexo-mail.desktop");
    EXPECT_EQ(queryDefault(kEmlMimeType), "vexo-mail-eml.desktop");
    const QByteArray merged = test::ReadFile(where.mimeAppsList());
    // The mailto line is replaced where it stood and loses the spaces round its equals sign. The
    // new message type goes to the end of its group, before the blank line. Comments, other
    // defaults and the other groups keep their text and order.
    EXPECT_EQ(merged, "# my defaults\n"
                      "[Added Associations]\n"
                      "text/plain=editor.desktop;\n"
                      "\n"
                      "[Default Applications]\n"
                      "text/html=browser.desktop\n"
                      "x-scheme-handler/mailto=vexo-mail.desktop\n"
                      "message/rfc822=vexo-mail-eml.desktop\n"
                      "\n"
                      "[Removed Associations]\n"
                      "image/png=viewer.desktop;\n");

    // Twice gives the same files.
    EXPECT_TRUE(desk.RegisterAsDefaultMailClient().ok());
    EXPECT_TRUE(desk.RegisterEmlFileType().ok());
    // A merge that added a line without looking for the key would show up here as a duplicate.
    EXPECT_EQ(test::ReadFile(where.mimeAppsList()), merged);
    EXPECT_EQ(test::ReadFile(entryPath(kMailDesktopEntry)), mail);
    EXPECT_EQ(test::ReadFile(entryPath(kEmlDesktopEntry)), eml);
}

TEST(MimeAppsMerge, AMissingFileOrGroupIsMade)
{
    EXPECT_EQ(MergeDefaultApplication("", kMailtoMimeType, kMailDesktopEntry),
              "[Default Applications]\nx-scheme-handler/mailto=vexo-mail.desktop\n");
    // Windows line ends in the input come out as plain newlines, and a blank line separates the
    // new group from the old one. Empty input, above, gets no such blank line.
    EXPECT_EQ(MergeDefaultApplication("[Added Associations]\r\na/b=c.desktop;\r\n", kMailtoMimeType,
                                      kMailDesktopEntry),
              "[Added Associations]\na/b=c.desktop;\n\n[Default Applications]\n"
              "x-scheme-handler/mailto=vexo-mail.desktop\n");
}

TEST_F(DesktopIntegrationTest, EveryTargetIsWrittenOnItsOwnAndEveryFailureReportedInOneMessage)
{
    // The applications folder cannot be made: a file stands where it should be.
    QDir().mkpath(dir.path() + "/data");
    {
        // Opening for writing is enough to create the empty file, and a folder cannot be made
        // under a name a file holds.
        QFile blocker(where.applications);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    IntegrationReport r = integration().RegisterAsDefaultMailClient();
    ASSERT_EQ(r.failures.size(), 1) << r.message().toStdString();
    EXPECT_TRUE(r.message().contains("mail program entry"));
    EXPECT_TRUE(test::ReadFile(where.mimeAppsList()).contains("\nx-scheme-handler/mailto=vexo-mail.desktop\n"))
        << "the default is set all the same";

    // Both targets fail: one message names both.
    QFile::remove(where.mimeAppsList());
    // The first registration made this folder; it has to go before a file can take its name.
    QDir(where.configHome).removeRecursively();
    {
        QFile blocker(where.configHome);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    // The applications blocker is still in place, so the entry and the default both fail.
    r = integration().RegisterEmlFileType();
    EXPECT_EQ(r.failures.size(), 2) << r.message().toStdString();
    EXPECT_EQ(r.message().count('\n'), 2);

    // A program path that no Exec line can hold is refused, and nothing is written for it.
    QFile::remove(where.configHome);
    // With both blockers gone, the program path is the only thing left that can fail.
    QFile::remove(where.applications);
    // A line break would end the Exec line early and leave the rest as a line of its own.
    r = integration("/opt/vexo\nmail").ShortCutStartMenu();
    EXPECT_EQ(r.failures.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(entryPath(kMailDesktopEntry)));
}

TEST_F(DesktopIntegrationTest, AutostartEntryFollowsTheBox)
{
    DesktopIntegration desk = integration();
    EXPECT_FALSE(desk.StartsWithSystem());
    EXPECT_TRUE(desk.SetStartWithSystem(false).ok()) << "unticked without an entry: nothing to do";
    ASSERT_TRUE(desk.SetStartWithSystem(true).ok());
    const QByteArray first = test::ReadFile(where.autostartEntry());
    ASSERT_TRUE(desk.SetStartWithSystem(true).ok());
    EXPECT_EQ(test::ReadFile(where.autostartEntry()), first);
    EXPECT_TRUE(desk.StartsWithSystem());
    EXPECT_EQ(validate(where.autostartEntry()), QString());
    EXPECT_TRUE(first.contains("\nExec=\"/opt/My Apps/vexo")) << first.toStdString();
    // A start at login has no address to hand over, so the field code must be absent.
    EXPECT_FALSE(first.contains("%u"));

    // An entry the user switched off in the desktop's settings does not count.
    {
        // Appending keeps the entry otherwise intact, so the changed answer can only come from the
        // Hidden key. It also shows that the state is read from the file at each call.
        QFile f(where.autostartEntry());
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("Hidden=true\n");
    }
    EXPECT_FALSE(desk.StartsWithSystem());
    // Unticking removes the file even though it already counted as off.
    ASSERT_TRUE(desk.SetStartWithSystem(false).ok());
    EXPECT_FALSE(QFileInfo::exists(where.autostartEntry()));
}

TEST_F(DesktopIntegrationTest, ShortcutsGoToTheMenuAndToAnExistingDesktopOnly)
{
    DesktopIntegration desk = integration("/usr/local/bin/vexo-mail");
    ASSERT_TRUE(desk.ShortCutStartMenu().ok());
    EXPECT_EQ(validate(entryPath(kMailDesktopEntry)), QString());

    // No desktop folder: reported, and nothing lands in the working folder.
    QTemporaryDir cwd;
    const QString before = QDir::currentPath();
    // The working folder belongs to the whole process. It is put back before the assertions, since
    // a failed ASSERT leaves the test at once.
    QDir::setCurrent(cwd.path());
    const IntegrationReport r = desk.ShortCutDesk();
    QDir::setCurrent(before);
    ASSERT_EQ(r.failures.size(), 1);
    EXPECT_TRUE(r.message().contains("desktop"));
    EXPECT_TRUE(QDir(cwd.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    // The same object now succeeds, so the folder is looked for at each call and not once at
    // construction.
    QDir().mkpath(where.desktop);
    ASSERT_TRUE(desk.ShortCutDesk().ok());
    const QString shortcut = where.desktop + "/" + kMailDesktopEntry;
    EXPECT_EQ(test::ReadFile(shortcut), test::ReadFile(entryPath(kMailDesktopEntry)));
    EXPECT_TRUE(QFileInfo(shortcut).permissions() & QFile::ExeOwner) << "a launcher on the desktop is executable";
    EXPECT_EQ(validate(shortcut), QString());
}

TEST_F(DesktopIntegrationTest, LocationsComeFromTheXdgEnvironment)
{
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + "/data"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + "/config"));
    QDir().mkpath(dir.path() + "/config");
    QDir().mkpath(dir.path() + "/My Desktop");
    {
        QFile f(dir.path() + "/config/user-dirs.dirs");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The quoted value holds a space, so the quotes must be stripped and the space kept.
        f.write("XDG_DESKTOP_DIR=\"" + QFile::encodeName(dir.path()) + "/My Desktop\"\n");
    }
    // Read once into a copy, so the environment can be restored before any check runs.
    const DesktopLocations l = DesktopLocations::FromEnvironment();
    // qgetenv gives an empty array for an unset variable too, so empty is put back as unset.
    auto restore = [](const char* name, const QByteArray& value) {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    restore("XDG_DATA_HOME", oldData);
    restore("XDG_CONFIG_HOME", oldConfig);
    EXPECT_EQ(l.applications, dir.path() + "/data/applications");
    EXPECT_EQ(l.configHome, dir.path() + "/config");
    EXPECT_EQ(l.desktop, dir.path() + "/My Desktop");
    EXPECT_EQ(l.mimeAppsList(), dir.path() + "/config/mimeapps.list");
    EXPECT_EQ(l.autostartEntry(), dir.path() + "/config/autostart/vexo-mail.desktop");
}

}  // namespace
