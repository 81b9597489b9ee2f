/*
 * Lets the user pick, create or remove a profile and returns the choice with the typed password.
 * LoginUser() drives it: it loads the profile names into a LoginWindow, tries a login without
 * showing the window, and otherwise shows it until a profile is chosen or the user closes it.
 * Window and driver share app.loginCancelled, which BitBtn1Click() clears. The list widget holds
 * the profile names while the window lives, and they are written back after a successful choice.
 */
#include "ui/login/login_window.h"

#include "core/login/profiles.h"
#include "core/state/app_state.h"

#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace vexo {

namespace {
const char* const kHintNoUsers =
    "Please create a user first, by pressing Create new User. After this press Login to enter Vexo-Mail";
const char* const kUserExists = "User allready exist";
const char* const kUserCreated = "To set a password for this account, please go to Options->Securiy.";
const char* const kBadName = "Please don't use special characters.";
const char* const kConfirmDelete =
    "Do you really want to delete the user (Please remove the user-folder manually)?";
}  // namespace

QString AskUserNameWithInputBox(QWidget* parent)
{
    bool ok = false;
    const QString name = QInputDialog::getText(parent, QStringLiteral("Username"),
                                               QStringLiteral("Username:"), QLineEdit::Normal,
                                               QString(), &ok);
    // A cancelled box and an empty entry both come back as an empty string.
    return ok ? name : QString();
}

LoginWindow::LoginWindow(AppState& app, const QString& dataRoot, LoginInteraction interaction,
                         QWidget* parent)
    : QDialog(parent), app_(app), dataRoot_(dataRoot), interaction_(std::move(interaction))
{
    setObjectName(QStringLiteral("LoginForm"));
    setWindowTitle(QStringLiteral("Login"));
    // Only this copy of the interaction gets the default; `prompt` has none and must be set by the
    // caller, since the handlers call through it directly.
    if (!interaction_.askUserName)
        interaction_.askUserName = AskUserNameWithInputBox;

    profileList_ = new QListWidget(this);
    profileList_->setObjectName(QStringLiteral("ListBox1"));
    passwordLabel_ = new QLabel(QStringLiteral("Password:"), this);
    passwordLabel_->setObjectName(QStringLiteral("Label1"));
    passwordEdit_ = new QLineEdit(this);
    passwordEdit_->setObjectName(QStringLiteral("Edit1"));
    passwordEdit_->setEchoMode(QLineEdit::Password);
    passwordLabel_->setBuddy(passwordEdit_);
    loginButton_ = new QPushButton(QStringLiteral("Login"), this);
    loginButton_->setObjectName(QStringLiteral("BitBtn1"));
    loginButton_->setDefault(true);
    createButton_ = new QPushButton(QStringLiteral("Create new User"), this);
    createButton_->setObjectName(QStringLiteral("BitBtn2"));
    createButton_->setAutoDefault(false);
    deleteButton_ = new QPushButton(QStringLiteral("Delete User"), this);
    deleteButton_->setObjectName(QStringLiteral("BitBtn3"));
    deleteButton_->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(profileList_);
    auto* passwordRow = new QHBoxLayout;
    passwordRow->addWidget(passwordLabel_);
    passwordRow->addWidget(passwordEdit_);
    layout->addLayout(passwordRow);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(loginButton_);
    buttons->addWidget(createButton_);
    buttons->addWidget(deleteButton_);
    layout->addLayout(buttons);

    // A changed selection refreshes the password row; activating an entry counts as pressing
    // Login.
    connect(profileList_, &QListWidget::itemSelectionChanged, this, &LoginWindow::ListBox1Click);
    connect(profileList_, &QListWidget::itemActivated, this, &LoginWindow::BitBtn1Click);
    connect(loginButton_, &QPushButton::clicked, this, &LoginWindow::BitBtn1Click);
    connect(createButton_, &QPushButton::clicked, this, &LoginWindow::BitBtn2Click);
    connect(deleteButton_, &QPushButton::clicked, this, &LoginWindow::BitBtn3Click);

    // FormCreate
    app_.loginCancelled = true;
    passwordLabel_->hide();
    passwordEdit_->hide();
}

QStringList LoginWindow::profiles() const
{
    QStringList names;
    for (int i = 0; i < profileList_->count(); ++i)
        names << profileList_->item(i)->text();
    return names;
}

static void SortProfiles(QStringList& names)
{
    // Names that differ only in case keep their given order: bob, Anna, anna becomes Anna, anna,
    // bob.
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
}

void LoginWindow::setProfiles(const QStringList& names)
{
    QStringList sorted = names;
    SortProfiles(sorted);
    // Clearing the list would otherwise fire itemSelectionChanged and run updatePasswordBox() in
    // the middle of the change; the call at the end does it once. The selection is lost here, so
    // callers that need it must restore it.
    const QSignalBlocker block(profileList_);
    profileList_->clear();
    profileList_->addItems(sorted);
    updatePasswordBox();
}

void LoginWindow::selectProfile(const QString& name)
{
    // An empty or unknown name clears the selection, which also hides the password row.
    const qsizetype at = name.isEmpty() ? -1 : IndexOfProfile(profiles(), name);
    if (at < 0) {
        profileList_->clearSelection();
        profileList_->setCurrentRow(-1);
    } else {
        profileList_->setCurrentRow(int(at));
    }
    updatePasswordBox();
}

QString LoginWindow::selectedProfile() const
{
    const QList<QListWidgetItem*> items = profileList_->selectedItems();
    return items.isEmpty() ? QString() : items.first()->text();
}

void LoginWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

// Shows the password row only for a selected profile that has a start password. The focus moves
// only in a visible window, so FormShow() runs this again when the window appears.
void LoginWindow::updatePasswordBox()
{
    const QString name = selectedProfile();
    const bool show = !name.isEmpty() && ProfileHasStartPassword(dataRoot_, name);
    passwordLabel_->setVisible(show);
    passwordEdit_->setVisible(show);
    if (show && isVisible())
        passwordEdit_->setFocus();
}

void LoginWindow::FormShow()
{
    updatePasswordBox();
}

void LoginWindow::ListBox1Click()
{
    updatePasswordBox();
}

void LoginWindow::BitBtn1Click()
{
    // Records that the user did not cancel; LoginUser() reads the selection and the password
    // afterwards. With nothing selected it shows the window again.
    app_.loginCancelled = false;
    accept();
}

void LoginWindow::BitBtn2Click()
{
    const QString name = interaction_.askUserName(this);
    QStringList names = profiles();
    // An empty name skips the duplicate test and is judged by CreateUserFolder() like a new one.
    if (!name.isEmpty() && IndexOfProfile(names, name) >= 0) {
        interaction_.prompt->inform(QString::fromLatin1(kUserExists));
    } else if (CreateUserFolder(dataRoot_, name)) {
        // setProfiles() drops the selection, so the old one is kept and restored; the new user is
        // not selected.
        const QString selected = selectedProfile();
        names << name;
        setProfiles(names);
        selectProfile(selected);
        interaction_.prompt->inform(QString::fromLatin1(kUserCreated));
    } else {
        interaction_.prompt->inform(QString::fromLatin1(kBadName));
    }
}

void LoginWindow::BitBtn3Click()
{
    const QString name = selectedProfile();
    if (name.isEmpty())
        return;
    if (interaction_.prompt->ask(QString::fromLatin1(kConfirmDelete), PromptButtons::YesNo) != PromptAnswer::Yes)
        return;
    // Only the list entry goes; the folder and its files stay.
    QStringList names = profiles();
    // The name was read from this same list, so the lookup finds it.
    names.removeAt(IndexOfProfile(names, name));
    setProfiles(names);
}

LoginOutcome LoginUser(AppState& app, const QString& dataRoot, const LoginInteraction& interaction)
{
    LoginWindow window(app, dataRoot, interaction);
    bool listExists = false;
    window.setProfiles(LoadUserAccounts(dataRoot, &listExists));
    if (!listExists)
        interaction.prompt->inform(QString::fromLatin1(kHintNoUsers));

    // The flag is handed over before it is cleared below, so this decision still sees its old
    // value.
    const AutoLoginDecision automatic = DecideAutoLogin(app.firstLogin, window.profiles(), dataRoot);
    app.firstLogin = false;

    LoginOutcome outcome;
    QString chosen = automatic.withoutWindow ? automatic.user : QString();
    while (chosen.isEmpty()) {
        if (window.profileList()->count() > 0)
            window.selectProfile(window.profileList()->item(0)->text());
        // Set again in each round: pressing Login with nothing selected leaves it false and
        // `chosen` empty, and closing the window in the next round must still count as a cancel.
        app.loginCancelled = true;
        window.exec();
        if (app.loginCancelled)
            return outcome;  // closed: the start-up ends, nothing is saved
        chosen = window.selectedProfile();
    }
    outcome.loggedIn = true;
    outcome.userName = chosen;
    // Without the window nothing was typed, so the password is empty.
    outcome.loginPassword = automatic.withoutWindow ? QByteArray() : window.passwordEdit()->text().toUtf8();
    // Users added or removed in the window reach the stored list here, so closing the window
    // leaves that list as it was.
    SaveUserAccounts(dataRoot, window.profiles());
    window.passwordEdit()->clear();
    return outcome;
}

}  // namespace vexo
