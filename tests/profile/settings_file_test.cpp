/*
 * Checks the settings files of a profile as they lie on disk: Setup.ini, WindowState.dat and
 * proxy.ini, where a value is known only by its line number. Most tests save or write lines into a
 * scratch home, load them into a fresh object and compare, because loading leaves alone the values
 * it does not reach. WindowState.dat is read after Setup.ini and overrides six of its values. The
 * start password is one line of Setup.ini and has its own functions to make and check it.
 */
#include "core/base/linefile.h"
#include "core/base/scramblers.h"
#include "core/profile/settings_file.h"
#include "core/profile/start_password.h"
#include "support/test_paths.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace vexo;

namespace {

// A failed read is reported but does not end the test, as the fatal gtest macros need a function
// returning void. A caller that indexes the result should check its size first.
ByteLines ReadLines(const QString& path)
{
    ByteLines lines;
    EXPECT_TRUE(ReadLineFile(path, lines));
    return lines;
}

}  // namespace

TEST(SetupIni, FirstStartWritesTheDefaultsLineByLine)
{
    test::ScratchHome home;
    Settings s;
    ASSERT_EQ(LoadSettings(home.path(), "/opt/vexo", s), SettingsLoad::FirstStart);
    ASSERT_TRUE(SaveSettings(home.path(), Settings::Defaults("/opt/vexo")));
    const ByteLines l = ReadLines(home.file("Setup.ini"));
    // The position in this list is the line number in the file: 3 is the check interval, 10 the
    // background colour (16777215 is 0xFFFFFF), 11 the text size, 32 the sound and 42 the spam
    // level. A value inserted or dropped in the middle would shift the meaning of all later lines.
    const ByteLines expected = {
        "True", "False", "True", "3", "True", "True", "True", "True", "False", "", "16777215", "8", "False",
        "False", "English", "True", "False", "False", "", "True", "False", "False", "", "True", "False", "",
        "False", "True", "False", "", "", "False", "/opt/vexo/sound.mid", "", "0", "False", "", "False", "True",
        "True", "False", "False", "70", "False", "True", "True", "True", "False", "True", "True", "True", "0",
        "True", "False", "False", "", "True", "8", "True"};
    ASSERT_EQ(l.size(), kSetupLines);
    for (int i = 0; i < kSetupLines; ++i)
        EXPECT_EQ(l[i], expected[i]) << "line " << i;
    EXPECT_TRUE(home.read("Setup.ini").endsWith("True\r\n"));
    // Setup2.ini is the file a save writes first and then renames to Setup.ini, so none may be
    // left after a complete save.
    EXPECT_FALSE(QFile::exists(home.file("Setup2.ini")));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(home.file("Setup.ini")).constData(), &st), 0);
    // The mask drops the file type bits. What remains must be read and write for the owner and
    // nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SetupIni, RoundTripOfEveryKindOfLine)
{
    test::ScratchHome home;
    Settings s = Settings::Defaults(home.path());
    s.checkIntervalMinutes = 15;
    s.offlineMode = true;
    s.languageName = "Deutsch";
    s.currentFolder = "In\\Lists\\";
    s.startPasswordLine = MakeStartPasswordVerifier("pw");
    s.mainWindowMaximized = true;
    s.spamLevel = 55;
    s.dateFormatIndex = 2;
    s.editorFontSize = "12";
    s.defaultAccountName = "Ho\r\nme";
    ASSERT_TRUE(SaveSettings(home.path(), s));
    const ByteLines l = ReadLines(home.file("Setup.ini"));
    // The line holds the opposite of the field: offlineMode is true, so the file says False, and
    // loading turns it round again.
    EXPECT_EQ(l[7], "False");  // offline
    EXPECT_EQ(l[18], "Home");
    EXPECT_EQ(l[35], "True");

    Settings back;
    ASSERT_EQ(LoadSettings(home.path(), home.path(), back), SettingsLoad::Loaded);
    EXPECT_EQ(back.checkIntervalMinutes, 15);
    EXPECT_TRUE(back.offlineMode);
    EXPECT_EQ(back.languageName, "Deutsch");
    EXPECT_EQ(back.currentFolder, "In\\Lists\\");
    EXPECT_EQ(back.spamLevel, 55);
    EXPECT_EQ(back.dateFormatIndex, 2);
    EXPECT_EQ(back.editorFontSize, "12");
    EXPECT_FALSE(back.mainWindowMaximized);  // written, not read
    EXPECT_TRUE(CheckStartPassword(back.startPasswordLine, "pw"));
    // Fetches the password line straight from the home folder, without a Settings object, and must
    // give the same bytes that were saved.
    EXPECT_EQ(ReadStartPasswordLine(home.path()), s.startPasswordLine);
}

TEST(SetupIni, LoadingStopsAtTheFirstMissingOrBadLine)
{
    test::ScratchHome home;
    ByteLines full = SettingsToLines(Settings::Defaults(home.path()));
    // Turning every boolean round makes an applied line differ from its default, so the checks
    // below can tell an applied line from a kept one.
    for (int i = 0; i < kSetupLines; ++i)
        if (full[i] == "True")
            full[i] = "False";
        else if (full[i] == "False")
            full[i] = "True";

    // 20 lines: 0..19 applied, 20..58 keep their values.
    WriteLineFileAtomic(home.file("Setup.ini"), full.mid(0, 20));
    Settings s;
    ASSERT_EQ(LoadSettings(home.path(), home.path(), s), SettingsLoad::Loaded);
    EXPECT_FALSE(s.deleteAttachmentsWithMail);  // line 0 applied
    EXPECT_FALSE(s.scanStoreAtStart);           // line 19 applied
    EXPECT_TRUE(s.autofillAddresses);           // line 23 kept

    // Line 3 not a number: lines 4 to 58 keep their values.
    ByteLines bad = full;
    bad[3] = "abc";
    WriteLineFileAtomic(home.file("Setup.ini"), bad);
    // A fresh object is needed before each load: values from the load before would otherwise stay
    // and look like kept defaults.
    s = Settings();
    LoadSettings(home.path(), home.path(), s);
    EXPECT_TRUE(s.editorMoreStyling);  // line 1 applied
    EXPECT_EQ(s.checkIntervalMinutes, 3);
    EXPECT_TRUE(s.trayIconOnNewMail);

    // Line 10 not a number is ignored on its own; line 11 on is applied.
    bad = full;
    bad[10] = "xyz";
    bad[11] = "12";
    WriteLineFileAtomic(home.file("Setup.ini"), bad);
    s = Settings();
    LoadSettings(home.path(), home.path(), s);
    EXPECT_EQ(s.backgroundColor, 0xFFFFFF);
    EXPECT_EQ(s.textSize, 12);
    EXPECT_FALSE(s.contactsWithAddresses);  // line 58 applied

    // A strict integer: "8.5" on line 11 stops there.
    bad[11] = "8.5";
    WriteLineFileAtomic(home.file("Setup.ini"), bad);
    s = Settings();
    LoadSettings(home.path(), home.path(), s);
    EXPECT_EQ(s.textSize, 8);
    EXPECT_FALSE(s.alwaysShowHtml);
}

TEST(SetupIni, MissingLineInTheMiddle)
{
    // Line 11 is left out: every later line moves up, and the loading stops at the text size.
    test::ScratchHome home;
    home.write("Setup.ini", test::ReadFixture("profile/setup_missing_line.ini"));
    Settings s;
    ASSERT_EQ(LoadSettings(home.path(), home.path(), s), SettingsLoad::Loaded);
    EXPECT_TRUE(s.editorMoreStyling);
    EXPECT_EQ(s.viewerFontName, "Serif");
    // With its line gone, the place of the text size holds the boolean that follows it, which is
    // no number. Size 8 and the spam level 70 are therefore defaults, although the result is still
    // Loaded.
    EXPECT_EQ(s.textSize, 8);
    EXPECT_FALSE(s.alwaysShowHtml);
    EXPECT_EQ(s.spamLevel, 70);
}

TEST(SetupIni, BooleansAreTrueOnlyWhenExactlyTrue)
{
    for (const char* text : {"true", "TRUE", " True", "True ", "1"}) {
        test::ScratchHome home;
        ByteLines l = SettingsToLines(Settings());
        l[0] = text;
        WriteLineFileAtomic(home.file("Setup.ini"), l);
        Settings s;
        LoadSettings(home.path(), home.path(), s);
        EXPECT_FALSE(s.deleteAttachmentsWithMail) << text;
    }
}

TEST(SetupIni, WindowStateTakesThePlaceOfSixLines)
{
    test::ScratchHome home;
    Settings s;
    // Setup.ini gets values that all differ from those in the window state below, so the result
    // shows which file each one came from.
    s.autoCheck = false;
    s.offlineMode = false;
    s.plainTextDefault = false;
    s.editorFontName = "Old";
    s.backgroundPicture = "old.png";
    s.currentFolder = "Old\\";
    ASSERT_TRUE(SaveSettings(home.path(), s));
    WindowState ws;
    ws.autoCheck = true;
    // The window state stores online where Settings has offlineMode, so false here must load as
    // offlineMode true.
    ws.online = false;
    ws.plainTextDefault = true;
    ws.editorFontName = "New";
    ws.backgroundPicture = "new.png";
    ws.currentFolder = "New\\";
    ASSERT_TRUE(SaveWindowState(home.path(), ws));
    Settings back;
    LoadSettings(home.path(), home.path(), back);
    EXPECT_TRUE(back.autoCheck);
    EXPECT_TRUE(back.offlineMode);
    EXPECT_TRUE(back.plainTextDefault);
    EXPECT_EQ(back.editorFontName, "New");
    EXPECT_EQ(back.backgroundPicture, "new.png");
    EXPECT_EQ(back.currentFolder, "New\\");

    // A WindowState.dat of 106 lines replaces lines 6 and 7 only.
    WriteLineFileAtomic(home.file("WindowState.dat"), WindowStateToLines(ws).mid(0, 106));
    back = Settings();
    LoadSettings(home.path(), home.path(), back);
    EXPECT_TRUE(back.autoCheck);
    EXPECT_TRUE(back.offlineMode);
    EXPECT_FALSE(back.plainTextDefault);
    EXPECT_EQ(back.editorFontName, "Old");
}

TEST(SetupIni, SoundLine)
{
    test::ScratchHome home;
    const QString program = home.file("program");
    QDir().mkpath(program);
    // Creates an empty file; the temporary QFile closes it again at the end of the statement. No
    // sound.mid is made, so the default path names a file that is not there.
    QFile(program + "/bell.mid").open(QIODevice::WriteOnly);
    Settings base = Settings::Defaults(program);

    // Loads Setup.ini with the given text on its sound line, starting from the defaults, so a line
    // that leads to no file leaves the default path in place.
    auto loadWith = [&](const QByteArray& line) {
        ByteLines l = SettingsToLines(base);
        l[32] = line;
        WriteLineFileAtomic(home.file("Setup.ini"), l);
        Settings s = base;
        LoadSettings(home.path(), program, s);
        return s;
    };
    Settings s = loadWith("");
    EXPECT_EQ(s.soundFilePath, base.soundFilePath);  // the default stays; the next save writes it
    // The folder in the line is ignored and only the file name is looked up: /elsewhere/bell.mid
    // becomes bell.mid in the program folder, while none.mid below finds nothing there.
    s = loadWith("/elsewhere/bell.mid");  // only in the program folder
    EXPECT_EQ(QFile::decodeName(s.soundFilePath), program + "/bell.mid");
    EXPECT_TRUE(s.soundAvailable);
    s = loadWith("/elsewhere/none.mid");
    EXPECT_EQ(s.soundFilePath, base.soundFilePath);
}

TEST(SetupIni, SaveRecoversFromSetup2AndCheckIntervalIsClamped)
{
    test::ScratchHome home;
    Settings s;
    s.checkIntervalMinutes = 9;
    ASSERT_TRUE(SaveSettings(home.path(), s));
    // A save stopped between writing Setup2.ini and its rename, with Setup.ini already gone.
    ASSERT_TRUE(QFile::rename(home.file("Setup.ini"), home.file("Setup2.ini")));
    Settings back;
    ASSERT_EQ(LoadSettings(home.path(), home.path(), back), SettingsLoad::Loaded);
    // 9 differs from the default of 3, so it can only have come from Setup2.ini. The load also
    // puts Setup.ini back in place.
    EXPECT_EQ(back.checkIntervalMinutes, 9);
    EXPECT_TRUE(QFile::exists(home.file("Setup.ini")));

    // 35791 is the largest number of minutes whose milliseconds fit an int: 35791 * 60000 is
    // 2147460000, and one minute more would pass 2147483647. Larger values are held there, while
    // zero and negative ones give 0, which turns the automatic check off.
    const struct {
        int minutes;
        int ms;
    } cases[] = {{3, 180000}, {0, 0}, {-5, 0}, {35791, 35791 * 60000}, {100000, 35791 * 60000}};
    for (const auto& c : cases) {
        Settings t;
        t.checkIntervalMinutes = c.minutes;
        EXPECT_EQ(t.checkIntervalMs(), c.ms) << c.minutes;
        EXPECT_EQ(t.automaticCheckRuns(), c.ms > 0);
    }
}

TEST(StartPassword, VerifierLine)
{
    // An empty password means that none is set: its line is empty, and an empty line accepts only
    // the empty password.
    EXPECT_TRUE(MakeStartPasswordVerifier("").isEmpty());
    EXPECT_TRUE(CheckStartPassword("", ""));
    EXPECT_FALSE(CheckStartPassword("", "pw"));

    // The literal is split because c is a hex digit: written in one piece, the escape would run on
    // into the word.
    const QByteArray line = MakeStartPasswordVerifier("s\xC3\xA9" "cret");
    EXPECT_TRUE(line.startsWith("pbkdf2-sha256$"));
    EXPECT_FALSE(line.contains("cret"));
    EXPECT_TRUE(CheckStartPassword(line, "s\xC3\xA9" "cret"));
    EXPECT_FALSE(CheckStartPassword(line, "secret"));
    EXPECT_FALSE(CheckStartPassword(line, ""));
    EXPECT_NE(MakeStartPasswordVerifier("pw"), MakeStartPasswordVerifier("pw"));  // salted

    // Lines that are no verifier match nothing, not even what they would decode to.
    const QByteArray legacy = EncryptText(GetFixedKeys().startPassword, "pw");
    for (const QByteArray& bad : {legacy, QByteArray("pbkdf2-sha256$0$AAAA$AAAA"),
                                  QByteArray("pbkdf2-sha256$abc$x$y"), QByteArray("pw")})
        EXPECT_FALSE(CheckStartPassword(bad, "pw")) << bad.constData();

    // The old form is read only by its own check, and only a line that is no verifier.
    EXPECT_TRUE(IsOldFormStartPassword(legacy));
    EXPECT_TRUE(CheckOldFormStartPassword(legacy, "pw"));
    EXPECT_FALSE(CheckOldFormStartPassword(legacy, "pW"));
    EXPECT_FALSE(CheckOldFormStartPassword(legacy, ""));
    EXPECT_FALSE(IsOldFormStartPassword(line));
    // A line with the new prefix but unreadable fields is not taken for the old form either, so a
    // damaged verifier does not fall through to the old check.
    EXPECT_FALSE(IsOldFormStartPassword("pbkdf2-sha256$abc$x$y"));
    EXPECT_FALSE(IsOldFormStartPassword(""));
    EXPECT_FALSE(CheckOldFormStartPassword(line, "s\xC3\xA9" "cret"));
    // Here the two checks differ: CheckStartPassword accepts an empty password for an empty line,
    // the old-form check does not.
    EXPECT_FALSE(CheckOldFormStartPassword("", ""));
}

TEST(WindowStateDat, RoundTripAndPartialRestoring)
{
    test::ScratchHome home;
    EXPECT_FALSE(LoadWindowState(home.path()).loaded);
    WindowState ws;
    for (int i = 0; i < kWindowStateLines; ++i)
        ws.numbers[i] = 100 + i;
    ws.setGeometry(WindowState::MainWindow, WindowGeometry{800, 600, 816, 639, 10, 20});
    ws.maximized = true;
    ws.currentFolder = "In\\";
    ASSERT_TRUE(SaveWindowState(home.path(), ws));
    const ByteLines l = ReadLines(home.file("WindowState.dat"));
    ASSERT_EQ(l.size(), kWindowStateLines);
    EXPECT_EQ(l[0], "800");
    EXPECT_EQ(l[3], "639");
    EXPECT_EQ(l[104], "True");
    EXPECT_EQ(l[106], "False");
    EXPECT_EQ(l[107], "False");
    EXPECT_EQ(l[111], "In\\");
    EXPECT_EQ(l[112], "True");
    EXPECT_EQ(l[113], "213");

    WindowState back = LoadWindowState(home.path());
    EXPECT_TRUE(back.loaded);
    EXPECT_EQ(back.restoredNumbers, 106);
    EXPECT_EQ(back.geometry(WindowState::MainWindow).height, 639);
    EXPECT_EQ(back.numbers[WindowState::ColumnWidth9], 214);
    EXPECT_TRUE(back.maximized);

    ByteLines bad = l;
    bad[50] = "x";
    WriteLineFileAtomic(home.file("WindowState.dat"), bad);
    back = LoadWindowState(home.path());
    EXPECT_EQ(back.restoredNumbers, 50);
    EXPECT_TRUE(back.isRestored(49));
    EXPECT_FALSE(back.isRestored(50));
    EXPECT_FALSE(back.isRestored(WindowState::ColumnWidth8));
    EXPECT_EQ(back.currentFolder, "In\\");
}

// Lines the restoring does not use (line 4, the top and left lines of every window, the second
// options-window block) may hold anything: the lines after them are still restored.
TEST(WindowStateDat, UnusedLinesNeverEndTheRestoring)
{
    test::ScratchHome home;
    ByteLines l;
    for (int i = 0; i < kWindowStateLines; ++i)
        l << QByteArray::number(100 + i);
    for (int unused : {4, 10, 11, 12, 13, 14, 15, 16, 17, 22, 23, 82, 83, 88, 89}) {
        ByteLines bad = l;
        bad[unused] = "x";
        ASSERT_TRUE(WriteLineFileAtomic(home.file("WindowState.dat"), bad));
        const WindowState back = LoadWindowState(home.path());
        EXPECT_EQ(back.restoredNumbers, 106) << "line " << unused;
        // The count stays at 106 although this line gave no value, so the count alone does not
        // tell whether a number may be used; isRestored does.
        EXPECT_FALSE(back.isRestored(unused)) << "line " << unused;
        for (int used : {5, 6, 18, 21, 24, 81, 84, 87, 90, 103, int(WindowState::ColumnWidth9)}) {
            EXPECT_TRUE(back.isRestored(used)) << "line " << used << " after bad line " << unused;
            EXPECT_EQ(back.numbers[used], 100 + used) << "line " << used << " after bad line " << unused;
        }
    }
    // A used line still ends the restoring, unused lines after it included.
    ByteLines bad = l;
    bad[21] = "x";
    ASSERT_TRUE(WriteLineFileAtomic(home.file("WindowState.dat"), bad));
    const WindowState back = LoadWindowState(home.path());
    EXPECT_TRUE(back.isRestored(20));
    EXPECT_FALSE(back.isRestored(21));
    EXPECT_FALSE(back.isRestored(24));
    // The file holds 124 on this line, but the stop at 21 comes first and the number keeps its
    // initial 0.
    EXPECT_EQ(back.numbers[24], 0);
}

TEST(ProxyIni, RoundTripWithEveryByteInTheSecrets)
{
    test::ScratchHome home;
    ProxyFileSettings p;
    p.incomingHost = "socks.example.org";
    p.incomingPort = "1080";
    // All 256 byte values, among them zero, carriage return and line feed, which would split the
    // password over several lines if it were written as it is.
    QByteArray every;
    for (int b = 0; b < 256; ++b)
        every += char(b);
    p.incomingUser = "user";
    p.incomingPassword = every;
    p.incomingNeedsLogin = true;
    p.outgoingPassword = "pass%word";
    p.outgoingSocksVersion = 3;
    ASSERT_TRUE(SaveProxySettings(home.path(), p));
    const ByteLines l = ReadLines(home.file("proxy.ini"));
    ASSERT_EQ(l.size(), kProxyLines);
    // This file spells its booleans in small letters, unlike the True and False of Setup.ini, and
    // reading is just as strict.
    EXPECT_EQ(l[4], "true");
    EXPECT_EQ(l[9], "false");
    EXPECT_EQ(l[10], "3");
    EXPECT_EQ(l[11], "-1");
    EXPECT_NE(l[2], "user");

    ProxyFileSettings back;
    LoadProxySettings(home.path(), back);
    EXPECT_EQ(back.incomingHost, "socks.example.org");
    EXPECT_EQ(back.incomingPort, "1080");
    EXPECT_EQ(back.incomingUser, "user");
    EXPECT_EQ(back.incomingPassword, every);
    EXPECT_TRUE(back.incomingNeedsLogin);
    EXPECT_EQ(back.outgoingPassword, "pass%word");
    EXPECT_EQ(back.outgoingSocksVersion, 3);
    EXPECT_EQ(back.incomingSocksVersion, -1);
}

TEST(ProxyIni, ShortFileAndUpperCaseTrue)
{
    test::ScratchHome home;
    // Five lines only: host, port, an empty user and password, and the login flag. What would come
    // after them keeps its default, such as port 25 for outgoing mail.
    home.write("proxy.ini", "host\r\n9050\r\n\r\n\r\nTrue\r\n");
    ProxyFileSettings p;
    LoadProxySettings(home.path(), p);
    EXPECT_EQ(p.incomingHost, "host");
    EXPECT_EQ(p.incomingPort, "9050");
    EXPECT_FALSE(p.incomingNeedsLogin);  // only "true"
    EXPECT_EQ(p.outgoingPort, "25");
    EXPECT_EQ(p.outgoingSocksVersion, -1);
}
