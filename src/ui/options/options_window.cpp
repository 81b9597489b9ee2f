/*
 * Moves values between the options dialog's controls and the program's settings, option lists and
 * proxy data, and puts changed settings into force in the other windows. Startup hooks drive the
 * filling, while loading_ marks controls being set by code so that a handler can tell this from a
 * user's choice. List edits go first to program_.optionLists, then to the widget, then to the
 * profile's files; template texts wait in dirtyTemplates_ until flushTemplates writes them.
 * Database, backup and password work first stops the automatic check timer, and
 * applyAutoCheckTimer sets it again from the settings afterwards.
 */
#include "ui/options/options_window.h"

#include "ui/options/options_controls.h"

#include "core/charset/charset.h"
#include "core/login/profiles.h"
#include "core/profile/option_lists.h"
#include "core/profile/profile_error.h"
#include "core/startup/login_upkeep.h"
#include "core/state/dialog_service.h"
#include "core/state/session.h"
#include "core/state/user_prompt.h"
#include "core/texts/language_texts.h"
#include "core/texts/message_texts.h"
#include "core/upkeep/backup.h"
#include "core/upkeep/password_change.h"
#include "core/upkeep/store_rewrites.h"
#include "compose/template/template_engine.h"
#include "mainwindow/texts/window_texts.h"
#include "ui/common/dialog_parts.h"
#include "ui/mainwindow/mail_panes.h"
#include "ui/mainwindow/main_window.h"
#include "ui/mainwindow/reading_pane.h"
#include "ui/options/password_progress.h"
#include "ui/startup/program.h"
#include "ui/widgets/radio_group.h"
#include "ui/widgets/wrapping_check_box.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vexo {

using namespace options_detail;

namespace {

// The language line of the scan's "the store is sound" notice.
constexpr int kStoreSoundLine = 603;

// Rows are added in the order of the entries, so row n shows entry n. DeleteSelected depends on
// this when it uses row numbers as positions in the stored list.
void ShowEntries(QListWidget* list, const QList<QByteArray>& entries)
{
    list->clear();
    for (const QByteArray& e : entries)
        list->addItem(Ansi(e));
}

// Turns the memo into lines and drops one final line break: "a\nb\n" gives two lines, a and b,
// while "a\n\n" gives a and one empty line.
QStringList MemoLines(const QPlainTextEdit* memo)
{
    QString text = memo->toPlainText();
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    // Splitting an empty string would give a list holding one empty line; an empty memo, or one
    // with a single line break, must give no lines.
    if (text.isEmpty())
        return {};
    return text.split(QLatin1Char('\n'));
}

}  // namespace

// ------------------------------------------------------------------------- filling

void OptionsWindow::LoadOptionLists()
{
    // The lists, proxy data and backup settings belong to a login, so without a session the
    // controls stay as they are.
    if (!program_.session)
        return;
    loading_ = true;
    listsToControls();
    const QString selected = QString::fromUtf8(program_.settings.languageName);
    b_->language->setItems(AvailableLanguages(program_.app.programFolder));
    // A stored language that is not among the available ones gives index -1, which is passed on as
    // it is.
    b_->language->setItemIndex(int(b_->language->items().indexOf(selected)));
    // The flag is dropped around loadBackupSettings, which sets and restores it by itself, and is
    // raised again for the proxy controls and the start-up box.
    loading_ = false;
    loadBackupSettings();
    loading_ = true;
    proxyToControls();
    b_->startWithSession->setChecked(integration().StartsWithSystem());
    loading_ = false;
    updatePasswordBox();
    refillTemplateList();
    updateEnabledStates();
}

// Copies the lists from memory into the controls without reading any file. The caller holds
// loading_ while this runs.
void OptionsWindow::listsToControls()
{
    const OptionLists& lists = program_.optionLists;
    ShowEntries(b_->spamSenders, lists.spamSenders);
    ShowEntries(b_->trusted, lists.trustedSenders);
    ShowEntries(b_->doNotZip, lists.doNotZip);
    ShowEntries(b_->warn, lists.warn);
    b_->spamWords->clear();
    b_->spamWords->addItems(lists.spamWords);
    b_->newTemplate->setPlainText(lists.newTemplate);
    b_->replyTemplate->setPlainText(lists.replyTemplate);
    b_->forwardTemplate->setPlainText(lists.forwardTemplate);
    b_->receiptTemplate->setPlainText(lists.receiptTemplate);
    // Emptied after the four memos are filled, so that texts just loaded do not count as edits
    // waiting to be written.
    dirtyTemplates_.clear();
}

// The tables pair a control's name with a member of ProxyFileSettings, so a new field needs a
// table row and a control under the same name. The control is used without a null check, so each
// name in the tables must exist in the maps.
void OptionsWindow::proxyToControls()
{
    const ProxyFileSettings& p = program_.proxy;
    for (const ProxyText& t : kProxyTexts)
        b_->proxyTexts.value(QString::fromLatin1(t.control))->setText(Ansi(p.*(t.field)));
    for (const ProxyFlag& f : kProxyFlags)
        b_->proxyFlags.value(QString::fromLatin1(f.control))->setChecked(p.*(f.field));
    b_->incomingSocks->setCurrentIndex(p.incomingSocksVersion);
    b_->outgoingSocks->setCurrentIndex(p.outgoingSocksVersion);
}

// Also called on its own through texts.reloadBackupSettings, so it keeps the previous value of
// loading_ and puts it back instead of simply clearing it.
void OptionsWindow::loadBackupSettings()
{
    const bool was = loading_;
    loading_ = true;
    if (program_.session) {
        // Without Backup.ini no automatic backup is made: the group says so.
        const BackupSettings backup = LoadBackupSettings(program_.session->dataFolder()).value_or(BackupSettings());
        b_->backupType->setItemIndex(backup.type);
        b_->separateBackups->setChecked(backup.separateFolders);
    }
    loading_ = was;
    updateEnabledStates();
}

// Fills the controls first, under loading_, and then applies the settings to the timer and the
// other windows. The effects read program_.settings and not the controls, so they do not depend on
// signals from the filling.
void OptionsWindow::LoadSettings()
{
    loading_ = true;
    settingsToControls();
    loading_ = false;
    if (MainWindow* main = program_.mainWindow())
        if (QAction* autoCheck = main->action(QStringLiteral("Autocheckmail1")); autoCheck && autoCheck->isCheckable())
            autoCheck->setChecked(program_.settings.autoCheck);
    applyAutoCheckTimer();
    applyTextSize();
    applyWordWrap();
    applyMarkReadDelay();
    updateEnabledStates();
}

// Flags are matched by control name, and a name without a check box is skipped. The caller must
// hold loading_.
void OptionsWindow::settingsToControls()
{
    const Settings& s = program_.settings;
    for (const FlagOption& f : kFlagOptions)
        if (QCheckBox* box = b_->flags.value(QString::fromLatin1(f.control)))
            box->setChecked(s.*(f.field));
    b_->checkMinutes->setText(QString::number(s.checkIntervalMinutes));
    b_->markReadSeconds->setText(QString::fromUtf8(s.secondsUntilRead));
    b_->ownProgram->setText(QString::fromUtf8(s.ownMailProgram));
    b_->soundFile->setText(QString::fromUtf8(s.soundFilePath));
    b_->dialUp->setEditText(Ansi(s.dialUpEntry));
    // No font chosen yet: none shown as chosen.
    b_->interfaceFont->setCurrentIndex(b_->interfaceFont->findText(QString::fromUtf8(s.viewerFontName)));
    // An account name that is not in the box gives -1, which shows no account as chosen; the
    // stored name is left alone.
    const int account = b_->defaultAccount->findText(QString::fromUtf8(s.defaultAccountName));
    b_->defaultAccount->setCurrentIndex(account);
    b_->textSize->setValue(s.textSize);
    b_->tickerSize->setValue(s.tickerTextSize);
    b_->spamLevel->setValue(s.spamLevel);
    b_->spamLevelValue->setText(QString::number(s.spamLevel));
    b_->dateFormat->setItemIndex(s.dateFormatIndex);
    const int language = int(b_->language->items().indexOf(QString::fromUtf8(s.languageName)));
    // The language items are filled by LoadOptionLists. If the name is not among them, the present
    // choice stays instead of being cleared.
    if (language >= 0)
        b_->language->setItemIndex(language);
}

// Only shows the index; the setting itself is not written here.
void OptionsWindow::setDateFormat(int index)
{
    loading_ = true;
    b_->dateFormat->setItemIndex(index);
    loading_ = false;
}

// The choice is restored by name from the settings, since adding or removing an account shifts
// positions in the sorted list. A default account that no longer exists leaves nothing chosen.
void OptionsWindow::refreshAccounts()
{
    const QString current = QString::fromUtf8(program_.settings.defaultAccountName);
    QStringList names;
    if (program_.data && program_.data->accounts)
        for (const QByteArray& name : program_.data->accounts->ListAccountNames())
            names << QString::fromUtf8(name);
    names.sort(Qt::CaseInsensitive);
    loading_ = true;
    b_->defaultAccount->clear();
    b_->defaultAccount->addItems(names);
    b_->defaultAccount->setCurrentIndex(int(names.indexOf(current)));
    loading_ = false;
}

// Rebuilds the list from the template data in memory. Clearing deletes the old items, so a caller
// must not use a QListWidgetItem of this list afterwards.
void OptionsWindow::refillTemplateList()
{
    loading_ = true;
    b_->templates->clear();
    if (program_.data)
        for (const QByteArray& name : TemplateNames(program_.data->templateList))
            b_->templates->addItem(QString::fromUtf8(name));
    loading_ = false;
}

void OptionsWindow::releaseLogin()
{
    // Must come before the memos are cleared: the texts are read from the controls, and a later
    // flush would find them empty.
    flushTemplates();
    hide();
    loading_ = true;
    for (QListWidget* l : {b_->spamSenders, b_->trusted, b_->spamWords, b_->doNotZip, b_->warn, b_->templates})
        l->clear();
    for (QPlainTextEdit* m : {b_->templateBody, b_->newTemplate, b_->replyTemplate, b_->forwardTemplate, b_->receiptTemplate})
        m->clear();
    b_->templateName->clear();
    b_->password->clear();
    b_->passwordBox->setChecked(false);
    b_->defaultAccount->clear();
    for (QLineEdit* e : b_->proxyTexts)
        e->clear();
    // Clearing the memos above is no edit by the user; a mark left here could write empty
    // templates at a later flush.
    dirtyTemplates_.clear();
    loading_ = false;
}

void OptionsWindow::showOptions()
{
    // The default user: an empty first entry, the profiles, the one AutoLogin.dat names.
    QStringList users = LoadUserAccounts(program_.app.dataRoot);
    users.sort(Qt::CaseInsensitive);
    bool autoLogin = false;
    const QString named = ReadAutoLoginName(program_.app.dataRoot, &autoLogin);
    // DefaultUserChosen returns while this is set; otherwise filling the box could write the
    // automatic login name back to disk.
    loading_ = true;
    b_->defaultUser->clear();
    b_->defaultUser->addItem(QString());
    b_->defaultUser->addItems(users);
    // The empty first entry shifts the profiles by one: a profile at position 2 of users is row 3
    // of the box. Without automatic login, or with an unknown name, at is -1 and the empty row 0
    // is chosen.
    const qsizetype at = autoLogin ? IndexOfProfile(users, named) : -1;
    b_->defaultUser->setCurrentIndex(at >= 0 ? int(at) + 1 : 0);
    loading_ = false;
    updatePasswordBox();
    show();
    raise();
    activateWindow();
}

void OptionsWindow::showEvent(QShowEvent* event)
{
    // Other windows change the lists the window shows (the trusted and spam senders of the
    // message list's commands): it shows them as they are now.
    if (program_.session && !dirtyTemplates_.size()) {
        loading_ = true;
        ShowEntries(b_->spamSenders, program_.optionLists.spamSenders);
        ShowEntries(b_->trusted, program_.optionLists.trustedSenders);
        loading_ = false;
    }
    QDialog::showEvent(event);
}

void OptionsWindow::reject()
{
    // Escape: closed without writing Setup.ini; the changes stay in force.
    flushTemplates();
    QDialog::reject();
}

// ------------------------------------------------------------------------- pages

void OptionsWindow::showPage(OptionsPage page)
{
    // The page's number is its index in pageWidgets_. A number out of range, or a page without a
    // widget, leaves the present page and heading alone.
    if (int(page) < 0 || int(page) >= pageWidgets_.size() || !pageWidgets_[int(page)])
        return;
    stack_->setCurrentWidget(pageWidgets_[int(page)]);
    // The heading: the text of the node that opens the page.
    QString title;
    // The loop does not stop at the first match, so if several nodes open the same page the last
    // one in tree order gives the heading.
    for (QTreeWidgetItemIterator it(tree_); *it; ++it)
        if (PageForNodeText((*it)->text(0), program_.app.languageTexts) == page)
            title = (*it)->text(0);
    heading_->setText(title);
}

// The reverse of showPage: the index of the widget on top of the stack is the page's number.
OptionsPage OptionsWindow::currentPage() const
{
    const int at = int(pageWidgets_.indexOf(stack_->currentWidget()));
    return at < 0 ? OptionsPage::None : OptionsPage(at);
}

// Only a selection of exactly one node that stands for a page changes anything; otherwise the
// present page stays.
void OptionsWindow::treeNodeChosen()
{
    const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
    if (selected.size() != 1)
        return;
    const OptionsPage page = PageForNodeText(selected.front()->text(0), program_.app.languageTexts);
    if (page == OptionsPage::None)
        return;
    showPage(page);
    // Set again after showPage, because the heading found there may come from another node that
    // opens the same page.
    heading_->setText(selected.front()->text(0));
}

// ------------------------------------------------------------------------- effects

void OptionsWindow::holdAutoCheckTimer()
{
    // Only stops the timer. Whoever calls this must see to it that applyAutoCheckTimer runs on
    // each way out, or automatic checks stay off.
    if (MainWindow* main = program_.mainWindow())
        main->autoCheckTimer()->stop();
}

void OptionsWindow::applyAutoCheckTimer()
{
    // Decides from the settings and the session alone whether the timer runs, so it can be called
    // at any time and as often as needed.
    MainWindow* main = program_.mainWindow();
    if (!main)
        return;
    QTimer* timer = main->autoCheckTimer();
    // 0 minutes is no automatic check: a timer of interval 0 would fire on every event.
    const int ms = program_.settings.checkIntervalMs();
    if (ms <= 0 || !program_.settings.autoCheck || !program_.session) {
        timer->stop();
        return;
    }
    // start() begins the interval anew. A timer already running at the right interval is left
    // alone, so that applying the settings again does not put off the next check.
    if (!timer->isActive() || timer->interval() != ms)
        timer->start(ms);
}

void OptionsWindow::applyTextSize()
{
    const int size = program_.settings.textSize;
    // Qt accepts only point sizes above 0, so a size that is zero or negative changes no window.
    if (size <= 0)
        return;
    // A missing window or control is passed over. The present font is copied and only its size
    // changed, so family and style stay.
    auto setSize = [size](QWidget* window, const char* control) {
        if (auto* c = window ? window->findChild<QWidget*>(QString::fromLatin1(control)) : nullptr) {
            QFont f = c->font();
            f.setPointSize(size);
            c->setFont(f);
        }
    };
    // The plain-text views of the main window and the viewers, the folder tree and the two
    // labels of the new-mail pop-up, as far as they exist.
    QWidget* main = program_.windows.find(QStringLiteral("Form1"));
    setSize(main, "RichEdit1");
    setSize(main, "TreeView1");
    QList<QWidget*> viewers = program_.texts.viewerWindows ? program_.texts.viewerWindows() : QList<QWidget*>();
    // The startup viewer may already be among the viewer windows; the test keeps it from being
    // handled twice.
    if (QWidget* startup = program_.windows.find(QStringLiteral("VViewer")); startup && !viewers.contains(startup))
        viewers.append(startup);
    for (QWidget* viewer : viewers)
        setSize(viewer, "RichEdit1");
    QWidget* popup = program_.windows.find(QStringLiteral("MInfo"));
    setSize(popup, "Label3");
    setSize(popup, "Label4");
    emit textSizeSet(size);
}

// Affects the main window's text view only. Without wrapping, long lines run on and are reached by
// scrolling sideways.
void OptionsWindow::applyWordWrap()
{
    if (MainWindow* main = program_.mainWindow())
        if (auto* text = main->findChild<QTextEdit*>(QStringLiteral("RichEdit1")))
            text->setLineWrapMode(program_.settings.viewerWordWrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
}

void OptionsWindow::applyToPanes()
{
    // The folder tree and the message list take their options (bold folders, the date format,
    // the mark-as-read delay) from the settings.
    if (MailPanes* panes = program_.mailPanes())
        panes->applySettings();
}

void OptionsWindow::applyMarkReadDelay()
{
    // The panes take the new settings before the signal goes out, so a receiver finds them up to
    // date.
    applyToPanes();
    // The delay is kept as text. Text that is not a whole number counts as 0 seconds.
    const std::optional<int> seconds = WholeNumber(QString::fromUtf8(program_.settings.secondsUntilRead));
    emit markReadDelayChanged(MarkReadIntervalMs(seconds.value_or(0)));
}

// Works out each dependent state anew from what the boxes show now, not from the settings, so the
// boxes must be set before this is called.
void OptionsWindow::updateEnabledStates()
{
    // A name without a check box counts as not ticked, which disables what depends on it.
    const auto flag = [this](const char* name) {
        QCheckBox* box = b_->flags.value(QString::fromLatin1(name));
        return box && box->isChecked();
    };
    if (QCheckBox* unzip = b_->flags.value(QStringLiteral("CheckBox32")))
        unzip->setEnabled(flag("CheckBox43"));
    for (QWidget* w : b_->spamWordControls)
        if (w)
            w->setEnabled(flag("CheckBox30"));
    b_->proxyGroup->setEnabled(flag("CheckBox33"));
    b_->password->setEnabled(b_->passwordBox->isChecked());
    if (program_.session) {
        // The folder is joined without a separator, so dataFolder() must end in a slash:
        // "C:/Data/P1/" gives "C:/Data/P1/Backup/". With separate backups the profile folder
        // itself is shown. Only the label changes here.
        const QString profile = program_.session->dataFolder();
        b_->backupFolder->setText(QDir::toNativeSeparators(
            b_->separateBackups->isChecked() ? profile : profile + QStringLiteral("Backup/")));
    }
}

void OptionsWindow::updatePasswordBox()
{
    // The box never shows the password in force: ticked tells that there is one, and an empty
    // box with the tick changes nothing.
    const bool hasPassword = program_.session && !program_.session->programPassword().isEmpty();
    loading_ = true;
    b_->passwordBox->setChecked(hasPassword);
    b_->password->clear();
    loading_ = false;
    // Called after the tick is set, because the password field is enabled only while the box is
    // ticked.
    updateEnabledStates();
}

// Without a prompt the message is dropped, and callers go on as if it had been shown.
void OptionsWindow::inform(const QString& text)
{
    if (program_.prompt)
        program_.prompt->inform(text);
}

QString OptionsWindow::busyText() const
{
    // Message text 34 of the language in use.
    const QString text = program_.app.messageTexts.value(34);
    // A language without this text falls back to the English one, so the user does not get an
    // empty message.
    return text.isEmpty() ? EnglishMessageTexts().value(34) : text;
}

// Without login data or a mail store nothing can be running, so the answer is false.
bool OptionsWindow::checkOrSendRunning() const
{
    return program_.data && program_.data->mailStore && program_.data->mailStore->transfersRunning() > 0;
}

// ------------------------------------------------------------------------- commands

void OptionsWindow::SaveAndClose()
{
    // Templates have their own files and are not part of SaveSettings, so waiting edits are
    // written separately first.
    flushTemplates();
    if (program_.session) {
        const WriteResult r = SaveSettings(*program_.session, program_.settings);
        // A failed save is reported unless startup was aborted. The window closes in either case,
        // and the settings in memory keep the changes.
        if (!r && !program_.session->startupAborted())
            inform(QStringLiteral("The settings could not be saved:\n") + r.error);
    }
    hide();
}

void OptionsWindow::ResetAddressList()
{
    if (!program_.data || !program_.session)
        return;
    {
        // Clearing, switching collection on and saving happen under one hold of the lock, so code
        // taking the same lock cannot meet the list half reset.
        LockGuard guard(program_.session->locks().mailState);
        program_.data->collectedAddresses.clear();
        program_.data->collectedAddresses.setCollectAddresses(true);
        program_.data->collectedAddresses.SaveCollectedAddresses();
    }
    // Kept equal to the switch set on the list above; otherwise the setting and the list would
    // disagree about collecting.
    program_.settings.collectAddresses = true;
}

void OptionsWindow::SetTextSize()
{
    program_.settings.textSize = b_->textSize->value();
    applyTextSize();
    // The reading pane is not among the controls applyTextSize sets directly, so it is told to
    // read the settings again.
    if (MainWindow* main = program_.mainWindow())
        if (auto* pane = main->findChild<ReadingPane*>())
            pane->applySettings();
}

void OptionsWindow::ChooseOwnProgram()
{
    if (!program_.dialogs)
        return;
    const QString start = QFileInfo(b_->ownProgram->text()).absolutePath();
    // A cancelled choice gives no value and leaves the field as it was.
    if (const std::optional<QString> path = program_.dialogs->chooseProgram(start))
        b_->ownProgram->setText(*path);
}

void OptionsWindow::ChooseSoundFile()
{
    if (!program_.dialogs)
        return;
    const std::optional<QString> path =
        program_.dialogs->chooseOpenFile(QStringLiteral("Audio (*.mid *.wav *.mp3)"), b_->soundFile->text());
    if (path)
        applySoundFile(*path);
}

void OptionsWindow::applySoundFile(const QString& path)
{
    // The setting is stored without line breaks, while the field and the file test use the path as
    // given.
    program_.settings.soundFilePath = RemoveLineBreaks(path).toUtf8();
    b_->soundFile->setText(path);
    const bool exists = QFileInfo(path).isFile();
    // The file is opened only if it exists and there is a sound service. A path that fails is
    // still kept as the setting; only the two availability flags, always set alike, tell that it
    // cannot be played.
    const bool opened = exists && program_.platform.sound && program_.platform.sound->open(path);
    program_.soundAvailable = opened;
    program_.settings.soundAvailable = opened;
}

// Writes the entries from program_.optionLists, not the rows on screen, so a caller must change
// the stored list first. The widget only tells which file is meant.
void OptionsWindow::saveList(QListWidget* list)
{
    if (!program_.session || SavesRefused(program_.session.get()))
        return;
    OptionLists& lists = program_.optionLists;
    const QString folder = program_.session->dataFolder();
    WriteResult r;
    if (list == b_->spamSenders)
        r = SavePlainList(folder, kSpamListFile, lists.spamSenders);
    else if (list == b_->trusted)
        r = SavePlainList(folder, kTrustedListFile, lists.trustedSenders);
    else if (list == b_->doNotZip)
        r = SavePlainList(folder, kDoNotZipFile, lists.doNotZip);
    else if (list == b_->warn)
        r = SavePlainList(folder, kWarnFile, lists.warn);
    else if (list == b_->spamWords)
        r = SaveSpamWords(folder, lists.spamWords);
    if (!r)
        inform(QStringLiteral("The list could not be saved:\n") + r.error);
    // Sent even after a failed write, because the list in memory has changed and is in force.
    emit optionListsChanged();
}

void OptionsWindow::AddExtensionTo(QListWidget* list)
{
    // Only the two extension lists are served here; for another list the pointer is null and
    // nothing is asked.
    QList<QByteArray>* entries = list == b_->doNotZip ? &program_.optionLists.doNotZip
                                 : list == b_->warn   ? &program_.optionLists.warn
                                                      : nullptr;
    if (!entries || !program_.prompt)
        return;
    QString answer;
    if (!program_.prompt->askText(QStringLiteral("Extension"), QStringLiteral("Extension:"), answer))
        return;
    // When the answer is not taken into the list, there is nothing new to show or save.
    if (!AddExtension(*entries, answer))
        return;
    ShowEntries(list, *entries);
    saveList(list);
}

void OptionsWindow::AddSpamSender()
{
    const QByteArray text = ToAnsi(b_->spamSenderEdit->text());
    // If the address is not added, the typed text stays in the field for correction.
    if (!AddAddress(program_.optionLists.spamSenders, text))
        return;
    b_->spamSenderEdit->clear();
    ShowEntries(b_->spamSenders, program_.optionLists.spamSenders);
    saveList(b_->spamSenders);
}

void OptionsWindow::AddTrustedAddress()
{
    const QByteArray text = ToAnsi(b_->trustedEdit->text());
    if (!AddAddress(program_.optionLists.trustedSenders, text))
        return;
    b_->trustedEdit->clear();
    ShowEntries(b_->trusted, program_.optionLists.trustedSenders);
    // The session holds a trusted list of its own. It is set before the file is written, so the
    // new address counts for the session even if the write fails.
    if (program_.session)
        program_.session->lists().trustedSenderList.assign(program_.optionLists.trustedSenders);
    saveList(b_->trusted);
}

void OptionsWindow::AddSpamWord()
{
    // The qualifier is needed because the method hides the free function of the same name; without
    // it the call would look for the method.
    if (!vexo::AddSpamWord(program_.optionLists.spamWords, b_->spamWordEdit->text()))
        return;
    b_->spamWordEdit->clear();
    // The added word is the last of the stored list, so appending one row keeps both in step
    // without refilling.
    b_->spamWords->addItem(program_.optionLists.spamWords.back());
    saveList(b_->spamWords);
}

void OptionsWindow::DeleteSelected(QListWidget* list)
{
    // Row numbers are gathered before anything is removed, because they serve both the stored list
    // and the widget.
    QList<int> rows;
    for (QListWidgetItem* item : list->selectedItems())
        rows << list->row(item);
    if (rows.isEmpty())
        return;
    // Templates are found by name in the template data and not by position in an option list, so
    // they take their own way.
    if (list == b_->templates) {
        DeleteNamedTemplate();
        return;
    }
    OptionLists& lists = program_.optionLists;
    if (list == b_->spamWords)
        RemoveAtPositions(lists.spamWords, rows);
    else if (list == b_->spamSenders)
        RemoveAtPositions(lists.spamSenders, rows);
    else if (list == b_->trusted)
        RemoveAtPositions(lists.trustedSenders, rows);
    else if (list == b_->doNotZip)
        RemoveAtPositions(lists.doNotZip, rows);
    else if (list == b_->warn)
        RemoveAtPositions(lists.warn, rows);
    else
        return;
    // Rows are removed from the highest down, since each removal shifts those below it. With rows
    // 1 and 3, removing 1 first would turn row 3 into row 2 and the wrong item would go.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    // takeItem hands the item over to the caller, so it must be deleted here.
    for (int r : rows)
        delete list->takeItem(r);
    if (list == b_->trusted && program_.session)
        program_.session->lists().trustedSenderList.assign(lists.trustedSenders);
    saveList(list);
}

// Makes the Delete key remove the selected rows in the lists that have this filter installed.
// Returning true ends the key event, so the list itself does not handle it, even when nothing was
// selected.
bool OptionsWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* list = qobject_cast<QListWidget*>(watched);
        if (list && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
            DeleteSelected(list);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void OptionsWindow::flushTemplates()
{
    // Everything waiting is dealt with now, so a pending timer would only repeat the work.
    templateSaveTimer_.stop();
    // The marks are copied and cleared before writing. A message shown during the loop can let
    // other events run, and a memo edited then must be marked anew and not lost by a later clear.
    const QList<QPlainTextEdit*> dirty = dirtyTemplates_;
    dirtyTemplates_.clear();
    if (!program_.session || SavesRefused(program_.session.get()))
        return;
    OptionLists& lists = program_.optionLists;
    const QString folder = program_.session->dataFolder();
    for (QPlainTextEdit* m : dirty) {
        const QString text = m->toPlainText();
        WriteResult r;
        if (m == b_->newTemplate) {
            lists.newTemplate = text;
            r = SaveTemplate(folder, kNewTemplateFile, text);
        } else if (m == b_->replyTemplate) {
            lists.replyTemplate = text;
            r = SaveTemplate(folder, kReplyTemplateFile, text);
        } else if (m == b_->forwardTemplate) {
            lists.forwardTemplate = text;
            r = SaveTemplate(folder, kForwardTemplateFile, text);
        } else if (m == b_->receiptTemplate) {
            lists.receiptTemplate = text;
            r = SaveTemplate(folder, kReceiptTemplateFile, text);
        }
        // A failed write is reported and the loop goes on, so one bad file does not hold up the
        // other templates.
        if (!r)
            inform(QStringLiteral("The template could not be saved:\n") + r.error);
    }
    // One signal covers the whole batch, and none is sent if no template was waiting.
    if (!dirty.isEmpty())
        emit optionListsChanged();
}

void OptionsWindow::ShowNamedTemplate()
{
    QListWidgetItem* item = b_->templates->currentItem();
    if (!item || !program_.data)
        return;
    b_->templateBody->clear();
    const QByteArray name = item->text().toUtf8();
    b_->templateName->setText(item->text());
    // Joins the stored lines with line breaks, the reverse of what MemoLines does on saving.
    b_->templateBody->setPlainText(NamedTemplateBody(program_.data->templateList, name).join(QLatin1Char('\n')));
}

namespace {

// Writes the whole template list, not a single template. A refused save comes back as a result, so
// callers report it in the same way as a failed write.
WriteResult SaveTemplateList(const Session& session, const ByteLines& list)
{
    if (SavesRefused(&session))
        return RefusedSave();
    return WriteLineFileAtomic(session.filePath(QStringLiteral("Template.dat")), list);
}

}  // namespace

void OptionsWindow::SaveNamedTemplate()
{
    if (!program_.data || !program_.session || b_->templateName->text().isEmpty())
        return;
    const QString stored = vexo::SaveNamedTemplate(program_.data->templateList, b_->templateName->text(),
                                                   MemoLines(b_->templateBody));
    // An empty result means that nothing was stored, so the fields keep what was typed and no file
    // is written.
    if (stored.isEmpty())
        return;
    // The name actually stored may differ from the typed one, so the field takes the stored form.
    b_->templateName->setText(stored);
    const WriteResult r = SaveTemplateList(*program_.session, program_.data->templateList);
    if (!r)
        inform(QStringLiteral("Template.dat could not be saved:\n") + r.error);
    // MakeOptionsWindow chains refillTemplateList into this hook, so calling it also renews this
    // window's list. The direct call serves when no hook is set.
    if (program_.hooks.rebuildTemplateMenus)
        program_.hooks.rebuildTemplateMenus();
    else
        refillTemplateList();
    b_->templateBody->clear();
    b_->templateName->clear();
    emit optionListsChanged();
}

void OptionsWindow::DeleteNamedTemplate()
{
    b_->templateBody->clear();
    QListWidgetItem* item = b_->templates->currentItem();
    if (!item || !program_.data || !program_.session)
        return;
    b_->templateName->clear();
    // The item's text must be read before the rebuild below, which clears the list widget and
    // deletes the item.
    if (!RemoveNamedTemplate(program_.data->templateList, item->text().toUtf8()))
        return;
    const WriteResult r = SaveTemplateList(*program_.session, program_.data->templateList);
    if (!r)
        inform(QStringLiteral("Template.dat could not be saved:\n") + r.error);
    if (program_.hooks.rebuildTemplateMenus)
        program_.hooks.rebuildTemplateMenus();
    else
        refillTemplateList();
    emit optionListsChanged();
}

void OptionsWindow::DefaultUserChosen()
{
    if (loading_)
        return;
    // The first row of the box is empty, so choosing it passes an empty name.
    const WriteResult r = WriteAutoLoginName(program_.app.dataRoot, b_->defaultUser->currentText());
    if (!r)
        inform(QStringLiteral("The default user could not be saved:\n") + r.error);
}

void OptionsWindow::LanguageChosen(int index)
{
    const QStringList names = b_->language->items();
    if (index < 0 || index >= names.size())
        return;
    program_.settings.languageName = names.at(index).toUtf8();
    // The page is remembered before the texts change and shown again afterwards, so its heading
    // comes from the node text of the new language.
    const OptionsPage page = currentPage();
    program_.texts.LoadLanguage(names.at(index));
    showPage(page);
    emit settingChanged();
}

void OptionsWindow::InterfaceFontChosen()
{
    const QString name = b_->interfaceFont->currentText();
    // An empty box means no font is chosen, so the font in use stays.
    if (name.isEmpty())
        return;
    program_.settings.viewerFontName = name.toUtf8();
    program_.texts.SetInterfaceFont(name);
    emit settingChanged();
}

// ---- desktop integration

void OptionsWindow::reportIntegration(const IntegrationReport& report)
{
    // Success stays silent; only a failed step brings up a message.
    if (!report.ok())
        inform(report.message());
}

void OptionsWindow::RegisterDefaultClient() { reportIntegration(integration().RegisterAsDefaultMailClient()); }
void OptionsWindow::RegisterEml() { reportIntegration(integration().RegisterEmlFileType()); }
void OptionsWindow::CreateStartMenuShortcut() { reportIntegration(integration().ShortCutStartMenu()); }
void OptionsWindow::CreateDesktopShortcut() { reportIntegration(integration().ShortCutDesk()); }

// A failure is reported first and the box is then set from the system's state, so a failed attempt
// to switch on leaves it unticked if no entry exists.
void OptionsWindow::SetStartWithSession(bool on)
{
    DesktopIntegration desktop = integration();
    const IntegrationReport report = desktop.SetStartWithSystem(on);
    reportIntegration(report);
    // The box shows what holds now.
    b_->startWithSession->setChecked(desktop.StartsWithSystem());
}

// ---- database and backup

void OptionsWindow::runWhenIdle(const std::function<void(UpkeepContext&)>& work)
{
    // The automatic check is held off meanwhile and comes back as the settings say; a running
    // check or send refuses the work (message text 34).
    if (!program_.data)
        return;
    // Stopped before the test for running transfers, so that no automatic check starts while the
    // work shows a prompt or lets events run.
    holdAutoCheckTimer();
    if (checkOrSendRunning()) {
        inform(busyText());
    } else {
        // The upkeep object lives only for this call, so the work must not keep a reference to its
        // context.
        LoginUpkeep upkeep(*program_.data, program_.prompt);
        work(upkeep.ctx);
    }
    applyAutoCheckTimer();
}

void OptionsWindow::ScanDatabase()
{
    runWhenIdle([this](UpkeepContext& ctx) {
        // Only a true result brings the message about a sound store; after false, nothing more is
        // said here.
        if (ScanMailDatabase(ctx))
            inform(LanguageText(program_.app, kStoreSoundLine));
    });
}

void OptionsWindow::RepairDatabase()
{
    runWhenIdle([this](UpkeepContext& ctx) {
        const RewriteOutcome r = OptimizeMailDatabase(ctx);
        // A refusal for running transfers and a user's refusal are no failures, so only a real
        // error with a text is reported here.
        if (!r.ok && !r.refusedBusy && !r.declined && !r.error.isEmpty())
            inform(QStringLiteral("The mail database could not be repaired:\n") + r.error);
    });
}

void OptionsWindow::backupInto(const QString& folder)
{
    if (!program_.data)
        return;
    LoginUpkeep upkeep(*program_.data, program_.prompt);
    // The backup gets the timer control as callbacks and refuses by itself while transfers run, so
    // this does not go through runWhenIdle.
    upkeep.ctx.stopAutoCheckTimer = [this] { holdAutoCheckTimer(); };
    upkeep.ctx.restoreAutoCheckTimer = [this] { applyAutoCheckTimer(); };
    BackupOptions options;
    options.refuseWhileBusy = true;
    options.showDone = true;
    BackupDataFiles(upkeep.ctx, WithTrailingSlash(folder), options);
}

void OptionsWindow::ManualBackup()
{
    if (program_.session)
        backupInto(ManualBackupFolder(program_.session->dataFolder(), today(), backupLocale));
}

void OptionsWindow::BackupIntoFolder()
{
    if (!program_.session || !program_.dialogs)
        return;
    // A cancelled folder choice gives no value, and no backup is started.
    if (const std::optional<QString> folder = program_.dialogs->chooseDirectory(program_.session->dataFolder()))
        backupInto(*folder);
}

// ---- the program password

PasswordChangeResult OptionsWindow::runPasswordChange(const QByteArray& newPassword)
{
    // Needs program_.data, which SetPassword checks beforehand. An empty newPassword stands for
    // removing the password.
    LoginUpkeep upkeep(*program_.data, program_.prompt);
    ProgramPasswordChange change(*program_.data, upkeep.ctx, program_.settings, newPassword);
    if (!showPasswordProgress) {
        // The order is fixed: Prepare, RekeyStore, Finish. If Prepare fails, the store is not
        // touched and its result is returned at once.
        if (!change.Prepare())
            return change.result();
        change.RekeyStore();
        return change.Finish();
    }
    return RunPasswordChangeWithProgress(this, change);
}

// Every way out after the timer is held calls applyAutoCheckTimer, so a refused or failed change
// does not leave automatic checks off.
void OptionsWindow::SetPassword()
{
    if (!program_.data || !program_.session)
        return;
    holdAutoCheckTimer();
    if (checkOrSendRunning()) {
        inform(busyText());
        applyAutoCheckTimer();
        return;
    }
    const QByteArray typed = b_->password->text().toUtf8();
    const PasswordAction action =
        DecidePasswordAction(b_->passwordBox->isChecked(), typed, program_.session->programPassword());
    // Nothing to change about the password: the settings are saved and the box goes back to
    // showing whether one is in force.
    if (action == PasswordAction::None) {
        SaveSettings(*program_.session, program_.settings);
        updatePasswordBox();
        applyAutoCheckTimer();
        return;
    }
    // Any action other than Set at this point removes the password, which is passed on as an empty
    // one.
    const PasswordChangeResult r = runPasswordChange(action == PasswordAction::Set ? typed : QByteArray());
    if (r.ok) {
        inform(action == PasswordAction::Set ? QStringLiteral("Encypted") : QStringLiteral("Decypted"));
    } else if (r.committed) {
        inform(QStringLiteral("The password has been changed, but not every file could be written yet:\n") + r.error
               + QStringLiteral("\nThe change is finished at the next login, with the new password."));
    } else if (!r.refusedBusy) {
        inform(QStringLiteral("The password has not been changed; the old password stays in force:\n") + r.error);
        SaveSettings(*program_.session, program_.settings);
    }
    updatePasswordBox();
    applyAutoCheckTimer();
}

// ------------------------------------------------------------------------- wiring

QWidget* MakeOptionsWindow(Program& program)
{
    // The hooks below keep this bare pointer, so the window must live for as long as they can be
    // called.
    auto* options = new OptionsWindow(program);
    StartupHooks& hooks = program.hooks;
    ChainHook(hooks.loadOptionLists, std::function<void()>([options] { options->LoadOptionLists(); }));
    ChainHook(hooks.settingsLoaded, std::function<void()>([options] { options->LoadSettings(); }));
    ChainHook(hooks.setDateFormat, std::function<void(int)>([options](int index) { options->setDateFormat(index); }));
    ChainHook(hooks.refreshAccountLists, std::function<void()>([options] { options->refreshAccounts(); }));
    ChainHook(hooks.rebuildTemplateMenus, std::function<void()>([options] { options->refillTemplateList(); }));
    // Only the closing of a login is handled here; filling for a new login comes through
    // loadOptionLists.
    ChainHook(hooks.loginDataBound, std::function<void(bool)>([options](bool open) {
              if (!open)
                  options->releaseLogin();
          }));
    // This is a plain assignment, not a chained hook: it replaces a function set earlier.
    program.texts.reloadBackupSettings = [options] { options->loadBackupSettings(); };
    // The main window must already exist here for its menu action to open the options.
    if (MainWindow* main = program.mainWindow())
        if (QAction* open = main->action(QStringLiteral("Options5")))
            QObject::connect(open, &QAction::triggered, options, &OptionsWindow::showOptions);
    return options;
}

}  // namespace vexo
