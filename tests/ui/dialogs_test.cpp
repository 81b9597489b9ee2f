// The small dialogs, the tips window and the text views, driven offscreen.
#include "core/profile/folder_settings.h"
#include "core/state/app_state.h"
#include "core/state/locks.h"
#include "core/texts/language_texts.h"
#include "core/texts/message_texts.h"
#include "support/recording_desktop.h"
#include "support/scripted_dialogs.h"
#include "support/test_paths.h"
#include "ui/dialogs/directory_picker.h"
#include "ui/dialogs/folder_dialog.h"
#include "ui/dialogs/info_windows.h"
#include "ui/dialogs/log_window.h"
#include "ui/dialogs/move_to_dialog.h"
#include "ui/dialogs/password_dialog.h"
#include "ui/dialogs/source_window.h"
#include "ui/dialogs/splash_window.h"
#include "ui/dialogs/tips_window.h"
#include "ui/dialogs/window_dialog_service.h"
#include "ui/widgets/link_text_view.h"
#include "ui/widgets/text_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace vexo;

namespace {

// Waits until a modal dialog is up (its exec() runs); a failure when it never shows.
bool WaitShown(QWidget& dialog)
{
    // Events keep being processed for up to 2000 ms, so a timer that fires before the dialog is
    // visible does not act on it too early.
    if (QTest::qWaitFor([&] { return dialog.isVisible(); }, 2000))
        return true;
    // A fatal assertion needs a void function, so the failure is only recorded here and the false
    // result tells the caller to stop.
    ADD_FAILURE() << "the dialog did not show";
    return false;
}

// Gives the folder dialogs a store on a scratch directory with two top-level folders, and the
// locks and the scripted prompt they are connected to.
struct FolderFixture {
    test::ScratchHome home;
    ProgramLocks locks;
    // This initializer calls home.file(), so home has to stay declared above store.
    FolderSettingsStore store{home.file(QStringLiteral("FolderSettings.dat"))};
    test::ScriptedPrompt prompt;
    FolderFixture()
    {
        // Folder names are full paths that end in a backslash; a subfolder News of this one is
        // therefore Inbox\News\.
        store.AddFolderSettings("Inbox\\");
        store.AddFolderSettings("Archive\\");
    }
};

}  // namespace

TEST(FolderDialog, TypingSavingAndRefusals)
{
    FolderFixture f;
    FolderDialog dialog;
    // The dialog is given pointers into the fixture, which is declared first and so is destroyed
    // after the dialog.
    dialog.setStore(&f.store, &f.locks.mailState, &f.prompt);
    int saved = 0;
    dialog.onSaved = [&] { ++saved; };
    dialog.setFolderChoices(f.store.ListFoldersW());
    dialog.show();

    // Backslashes and brackets never get into the name; an empty name cannot be saved.
    QTest::keyClicks(dialog.nameEdit(), QStringLiteral("A\\(b)"));
    // Of the five typed characters only the two letters get through.
    EXPECT_EQ(dialog.nameEdit()->text(), QStringLiteral("Ab"));
    dialog.nameEdit()->clear();
    EXPECT_FALSE(dialog.saveButton()->isEnabled());
    QTest::keyClicks(dialog.nameEdit(), QStringLiteral("News"));
    EXPECT_TRUE(dialog.saveButton()->isEnabled());

    // A move target that is no folder: the fixed message, still open, nothing stored.
    dialog.parentBox()->setCurrentText(QStringLiteral("Inbox\\"));
    dialog.moveBox()->setChecked(true);
    dialog.moveDaysEdit()->setText(QStringLiteral("30"));
    dialog.moveTargetBox()->setCurrentText(QStringLiteral("Nowhere\\"));
    dialog.saveButton()->click();
    // Comparing the whole list also shows that this refusal asked exactly once.
    EXPECT_EQ(f.prompt.asked, QStringList{QStringLiteral("The folder to move the eMails has to exist.")});
    EXPECT_TRUE(dialog.isVisible());
    // A negative index means the folder is not in the store.
    EXPECT_LT(f.store.FindFolderSettings("Inbox\\News\\"), 0);

    // A day box without a whole number: a message, not a crash; nothing stored.
    dialog.moveTargetBox()->setCurrentText(QStringLiteral("Archive\\"));
    dialog.moveDaysEdit()->setText(QStringLiteral("thirty"));
    dialog.saveButton()->click();
    EXPECT_EQ(f.prompt.asked.size(), 2);
    EXPECT_TRUE(f.prompt.asked.back().contains(QStringLiteral("thirty")));
    EXPECT_TRUE(dialog.isVisible());
    // Neither refusal may have run the callback, so the count is still zero after two clicks on
    // Save.
    EXPECT_EQ(saved, 0);

    // A good record is stored, the tree is rebuilt and the dialog closes.
    dialog.moveDaysEdit()->setText(QStringLiteral("30"));
    dialog.saveButton()->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(saved, 1);
    TFolder stored;
    ASSERT_TRUE(f.store.GetFolderSettings("Inbox\\News\\", stored));
    EXPECT_EQ(stored.MoveAfterDays, 30);
    EXPECT_EQ(stored.MoveTarget, QByteArray("Archive\\"));
    // A second store reads the same file, which shows that the record reached the disk and not
    // just the first store's memory.
    FolderSettingsStore reread(f.home.file(QStringLiteral("FolderSettings.dat")));
    ASSERT_TRUE(reread.Load());
    EXPECT_GE(reread.FindFolderSettings("Inbox\\News\\"), 0);

    // Escape closes without saving.
    dialog.show();
    dialog.nameEdit()->setText(QStringLiteral("Other"));
    QTest::keyClick(dialog.nameEdit(), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_LT(f.store.FindFolderSettings("Inbox\\Other\\"), 0);
}

TEST(MoveToDialog, RefusesUnknownFoldersAndCanAlwaysBeCancelled)
{
    FolderFixture f;
    AppState app;
    MoveToDialog dialog(app);
    dialog.setStore(&f.store, &f.prompt);
    PasswordDialog password;
    DirectoryPicker picker;
    // The service runs the dialogs modally and turns their outcome into an optional value, where
    // nullopt stands for a cancel.
    WindowDialogService service(&dialog, &password, &picker);

    // OK on an unknown folder: line 707, the dialog stays; then a known one is taken.
    std::optional<QByteArray> chosen;
    // Queued before chooseMailFolder because that call blocks until the dialog is left; the steps
    // run in the dialog's own event loop.
    QTimer::singleShot(0, &dialog, [&] {
        if (!WaitShown(dialog))
            return;
        dialog.folderBox()->setCurrentText(QStringLiteral("Nowhere\\"));
        dialog.okButton()->click();
        EXPECT_TRUE(dialog.isVisible());
        dialog.folderBox()->setCurrentText(QStringLiteral("Archive\\"));
        dialog.okButton()->click();
    });
    chosen = service.chooseMailFolder({"Inbox\\", "Archive\\"}, "Inbox\\");
    EXPECT_EQ(chosen, std::optional<QByteArray>("Archive\\"));
    // One entry for two clicks on OK: the unknown folder was refused with a message, the known one
    // went through without.
    EXPECT_EQ(f.prompt.asked, QStringList{BuiltInEnglishLine(707)});

    // With no folder at all Escape still leaves it, as a cancel.
    QTimer::singleShot(0, &dialog, [&] {
        if (!WaitShown(dialog))
            return;
        QTest::keyClick(dialog.folderBox(), Qt::Key_Escape);
    });
    EXPECT_EQ(service.chooseMailFolder({}, QByteArray()), std::nullopt);
    // The window's close button too.
    QTimer::singleShot(0, &dialog, [&] {
        if (!WaitShown(dialog))
            return;
        // An unknown name is left in the box, so closing is tried from a state that OK would
        // refuse.
        dialog.folderBox()->setCurrentText(QStringLiteral("Nowhere\\"));
        dialog.close();
    });
    EXPECT_EQ(service.chooseMailFolder({"Inbox\\"}, "Inbox\\"), std::nullopt);
}

TEST(PasswordAndPicker, AnswersAndCancels)
{
    // Only the password and directory questions are asked in this test, so the service gets no
    // move-to dialog.
    MoveToDialog* noMoveTo = nullptr;
    PasswordDialog password;
    DirectoryPicker picker;
    WindowDialogService service(noMoveTo, &password, &picker);
    EXPECT_EQ(password.passwordEdit()->echoMode(), QLineEdit::Password);

    QTimer::singleShot(0, &password, [&] {
        if (!WaitShown(password))
            return;
        EXPECT_TRUE(password.windowTitle().endsWith(QStringLiteral(" - work")));
        QTest::keyClicks(password.passwordEdit(), QStringLiteral("s"));
        password.passwordEdit()->insert(QStringLiteral("écret"));
        password.rememberBox()->setChecked(true);
        password.okButton()->click();
    });
    const std::optional<PasswordAnswer> answer = service.askAccountPassword(QStringLiteral("work"));
    ASSERT_TRUE(answer.has_value());
    // The answer is UTF-8: the six characters typed and inserted become seven bytes, as é takes
    // two.
    EXPECT_EQ(answer->password, QStringLiteral("sécret").toUtf8());
    EXPECT_TRUE(answer->rememberForSession);
    // Closed without OK: no password; the box is empty again for the next account.
    QTimer::singleShot(0, &password, [&] {
        if (!WaitShown(password))
            return;
        // The same dialog object serves both accounts, so the first password must not be left in
        // the box when it opens again.
        EXPECT_TRUE(password.passwordEdit()->text().isEmpty());
        EXPECT_TRUE(password.windowTitle().endsWith(QStringLiteral(" - home")));
        // Checking the ending alone would also accept a title that kept the first account and had
        // the second one appended.
        EXPECT_FALSE(password.windowTitle().contains(QStringLiteral("work")));
        password.close();
    });
    EXPECT_EQ(service.askAccountPassword(QStringLiteral("home")), std::nullopt);

    // The picker: its close button leaves DirectoryPickerOpen set, which is a cancel; OK gives
    // the folder with a trailing "/".
    test::ScratchHome home;
    // Both calls below open the picker on this folder, so it has to exist first.
    QDir().mkpath(home.file(QStringLiteral("pick")));
    QTimer::singleShot(0, &picker, [&] {
        if (!WaitShown(picker))
            return;
        EXPECT_TRUE(picker.directoryPickerOpen());
        picker.close();
    });
    // The start folder is a valid choice, yet closing must not return it.
    EXPECT_EQ(service.chooseDirectory(home.file(QStringLiteral("pick"))), std::nullopt);
    EXPECT_TRUE(picker.directoryPickerOpen());
    QTimer::singleShot(0, &picker, [&] {
        if (!WaitShown(picker))
            return;
        picker.selectFolder(home.file(QStringLiteral("pick")));
        picker.okButton()->click();
    });
    EXPECT_EQ(service.chooseDirectory(home.file(QStringLiteral("pick"))),
              std::optional<QString>(home.file(QStringLiteral("pick")) + QLatin1Char('/')));
    EXPECT_FALSE(picker.directoryPickerOpen());
}

TEST(TipsWindow, EveryTipOnceThenEmptyAndCloseSaves)
{
    QStringList tips = EnglishTipTexts();
    TipsWindow window(tips);
    // A fixed seed gives the same order of tips in each run.
    window.setRandomGenerator(QRandomGenerator(7));
    window.show();
    EXPECT_EQ(window.memo()->toPlainText(), QStringLiteral("Welcome to Vexo-Mail!"));
    QSet<QString> shown;
    // As many clicks as there are tips: if one came up twice, another would be missing and the set
    // would be smaller than the full one.
    for (int i = 0; i < kTipTextCount; ++i) {
        QTest::mouseClick(window.nextButton(), Qt::LeftButton);
        shown.insert(window.memo()->toPlainText());
    }
    // The expected texts are fetched anew rather than taken from the list given to the window, so
    // the check does not depend on what the window does with that list.
    const QStringList english = EnglishTipTexts();
    EXPECT_EQ(shown, QSet<QString>(english.begin(), english.end()));
    QTest::mouseClick(window.nextButton(), Qt::LeftButton);
    EXPECT_TRUE(window.memo()->toPlainText().isEmpty());

    // The optional tells a callback that never ran from one that passed false.
    std::optional<bool> savedShowAgain;
    window.onClose = [&](bool showAgain) { savedShowAgain = showAgain; };
    window.showAgainBox()->setChecked(false);
    QTest::mouseClick(window.closeButton(), Qt::LeftButton);
    EXPECT_EQ(savedShowAgain, std::optional<bool>(false));
    EXPECT_FALSE(window.isVisible());
}

TEST(InfoWindows, LinksOpenThroughTheDesktop)
{
    test::RecordingDesktop desktop;
    const MakerAddresses addresses = MakerAddresses::Defaults();
    InfoWindow info(&desktop.urls, addresses);
    info.show();
    EXPECT_EQ(info.versionLabel()->text(), QStringLiteral("Vexo-Mail 3.583"));
    QTest::mouseClick(info.linkLabel(), Qt::LeftButton);
    EXPECT_EQ(desktop.urls.opened, QList<QUrl>{QUrl(addresses.homePage)});
    EXPECT_EQ(info.credits()->interval(), 40);
    EXPECT_EQ(info.credits()->stepSize(), 1);

    DonationWindow donation(&desktop.urls, addresses);
    donation.paypalButton()->click();
    donation.amazonButton()->click();
    // The recorder keeps its earlier entry: the home page is at index 0, and the two donation
    // buttons add indexes 1 and 2.
    EXPECT_EQ(desktop.urls.opened.size(), 3);
    EXPECT_EQ(desktop.urls.opened[1], QUrl(addresses.donationPage));
    EXPECT_EQ(donation.memo()->toPlainText(), QStringLiteral(" \nplease support me and the further development of Vexo-Mail. "));

    // The welcome window's buttons stay off until their actions exist.
    WelcomeWindow welcome;
    EXPECT_FALSE(welcome.button(1)->isEnabled());
    int registered = 0;
    // Buttons are numbered from 1. Only the first of the three actions is set, so button 1 works
    // and button 2 stays off; button 4 lies beyond the three and is enabled all the same.
    welcome.setActions({[&] { ++registered; }, {}, {}});
    welcome.button(1)->click();
    EXPECT_EQ(registered, 1);
    EXPECT_FALSE(welcome.button(2)->isEnabled());
    EXPECT_TRUE(welcome.button(4)->isEnabled());
}

TEST(SmallWindows, SourceLogAndSplash)
{
    SourceWindow source;
    source.showSource(QStringLiteral("Re: Plan"), QStringLiteral("From: a@example.org\r\n\r\n<b>not bold</b>"));
    EXPECT_EQ(source.windowTitle(), QStringLiteral("Re: Plan"));
    EXPECT_TRUE(source.memo()->isReadOnly());
    // The tags are still in the plain text, so the mail source was not read as HTML, which would
    // have swallowed them.
    EXPECT_TRUE(source.memo()->toPlainText().contains(QStringLiteral("<b>not bold</b>")));
    // Escape goes to the text box, not the window, so it must close the window from there too.
    QTest::keyClick(source.memo(), Qt::Key_Escape);
    EXPECT_FALSE(source.isVisible());

    LogWindow log;
    log.appendLines({QStringLiteral("10:00: Checking work"), QStringLiteral("10:01: Finished")});
    // Lines are joined by a line break, with none after the last.
    EXPECT_EQ(log.memo()->toPlainText(), QStringLiteral("10:00: Checking work\n10:01: Finished"));
    log.clearLog();
    EXPECT_TRUE(log.memo()->toPlainText().isEmpty());

    // Without a picture the splash is shown empty.
    SplashWindow splash;
    EXPECT_FALSE(splash.loadPicture(QStringLiteral("/nonexistent/SplashScreen.jpg")));
    EXPECT_FALSE(splash.hasPicture());
    test::ScratchHome home;
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    // Stops the test here if the picture cannot be written, since the load below depends on the
    // file.
    ASSERT_TRUE(picture.save(home.file(QStringLiteral("SplashScreen.jpg")), "JPG"));
    EXPECT_TRUE(splash.loadPicture(home.file(QStringLiteral("SplashScreen.jpg"))));
    // The window takes its size from the loaded picture.
    EXPECT_EQ(splash.size(), QSize(64, 32));
}

TEST(LinkTextView, ClickOnALinkReportsItsWholeText)
{
    LinkTextView view;
    view.resize(500, 200);
    view.show();
    // Two links of different kinds with plain words before and between them, so that clicks can
    // hit and miss.
    const QString text = QStringLiteral("see http://a.example/long/path?q=1 and plain words\nmailto:anna@example.org");
    view.setLinkedText(text);
    EXPECT_EQ(view.toPlainText(), text);  // the text stays text
    QSignalSpy clicked(&view, &LinkTextView::urlClicked);
    // Turns a text position into a point for a click. cursorRect() is in viewport coordinates, so
    // the clicks have to be sent to the viewport.
    auto pointAt = [&](int position) {
        QTextCursor c(view.document());
        c.setPosition(position);
        return view.cursorRect(c).center() + QPoint(3, 0);  // inside the character after the position
    };
    // The click lands in the middle of the address, yet the signal and the selection below must
    // cover all of it.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pointAt(int(text.indexOf(QStringLiteral("long")))));
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked[0][0].toString(), QStringLiteral("http://a.example/long/path?q=1"));
    EXPECT_EQ(view.textCursor().selectedText(), QStringLiteral("http://a.example/long/path?q=1"));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pointAt(1));  // "see"
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pointAt(int(text.indexOf(QStringLiteral("plain")))));
    // Still the one click from before: the words on either side of the link report nothing.
    EXPECT_EQ(clicked.size(), 1);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pointAt(int(text.indexOf(QStringLiteral("anna")))));
    ASSERT_EQ(clicked.size(), 2);
    EXPECT_EQ(clicked[1][0].toString(), QStringLiteral("mailto:anna@example.org"));
    // Markup in a mail's text is shown, not read.
    view.setLinkedText(QStringLiteral("<a href=\"http://evil.example\">x</a>"));
    EXPECT_EQ(view.toPlainText(), QStringLiteral("<a href=\"http://evil.example\">x</a>"));
    // The address inside the markup is still found as a link, and it ends before the closing
    // quote, so the rest of the tag is not part of it.
    ASSERT_EQ(view.links().size(), 1);
    EXPECT_EQ(view.links().front().url, QStringLiteral("http://evil.example"));
}

TEST(TextPanel, PaintsNothingWithoutItemsAndScrollsWhileShown)
{
    TextPanel panel;
    panel.resize(200, 60);
    // With the timer off only step() moves the text, so the offsets compared below cannot shift in
    // between.
    panel.setEnableTimer(false);
    // White background and black text make a dark pixel mean text, whatever the desktop's colours
    // are.
    QPalette white = panel.palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    panel.setPalette(white);
    panel.show();
    // Counts pixels darker than middle grey. The outer 4 pixels on each side are left out, so a
    // frame there would not count as text.
    auto darkPixels = [&] {
        const QImage image = panel.grab().toImage();
        int dark = 0;
        for (int y = 4; y < image.height() - 4; ++y)
            for (int x = 4; x < image.width() - 4; ++x)
                dark += qGray(image.pixel(x, y)) < 128;
        return dark;
    };
    EXPECT_EQ(darkPixels(), 0);
    panel.setItems({QStringLiteral("WWWW one"), QStringLiteral("WWWW two"), QStringLiteral("WWWW three")});
    // Text is visible as soon as the items are set, before any step.
    EXPECT_GT(darkPixels(), 0);
    const int before = panel.scroll().offset;
    panel.step();
    // One step lowers the offset by exactly one.
    EXPECT_EQ(panel.scroll().offset, before - 1);
    panel.hide();
    panel.step();  // hidden: nothing moves
    EXPECT_EQ(panel.scroll().offset, before - 1);
}
