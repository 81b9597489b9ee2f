#pragma once
// The login window: the list of profiles, the password box (shown only for a profile with a start
// password) and the buttons to log in, create a profile and take one off the list.

#include "core/state/user_prompt.h"

#include <QDialog>
#include <QStringList>
#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace vexo {

struct AppState;

// What the login window asks the user besides its own controls.
struct LoginInteraction {
    UserPrompt* prompt = nullptr;
    // The "Username" input box; an empty text when it was cancelled.
    std::function<QString(QWidget* parent)> askUserName;
};

// `TLoginForm`.
class LoginWindow : public QDialog {
    Q_OBJECT
public:
    LoginWindow(AppState& app, const QString& dataRoot, LoginInteraction interaction,
                QWidget* parent = nullptr);

    QListWidget* profileList() const { return profileList_; }      // ListBox1
    QLabel* passwordLabel() const { return passwordLabel_; }       // Label1
    QLineEdit* passwordEdit() const { return passwordEdit_; }      // Edit1
    QPushButton* loginButton() const { return loginButton_; }      // BitBtn1
    QPushButton* createUserButton() const { return createButton_; } // BitBtn2
    QPushButton* deleteUserButton() const { return deleteButton_; } // BitBtn3

    QStringList profiles() const;
    void setProfiles(const QStringList& names);
    void selectProfile(const QString& name);  // "" clears the selection
    QString selectedProfile() const;

    // The handlers of the window, by the names of its events.
    void FormShow();
    void ListBox1Click();
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updatePasswordBox();

    AppState& app_;
    QString dataRoot_;
    LoginInteraction interaction_;
    QListWidget* profileList_;
    QLabel* passwordLabel_;
    QLineEdit* passwordEdit_;
    QPushButton* loginButton_;
    QPushButton* createButton_;
    QPushButton* deleteButton_;
};

// The outcome of one login.
struct LoginOutcome {
    bool loggedIn = false;   // false: the window was closed, the program ends
    QString userName;
    QByteArray loginPassword;  // UTF-8 of the password box
};

// `LoginUser`: offers the profiles and returns the chosen one with the typed password. The first
// login after the program started may happen without the window (AppState::firstLogin). A closed
// window gives loggedIn false and saves nothing; a login saves UserAccount.dat.
LoginOutcome LoginUser(AppState& app, const QString& dataRoot, const LoginInteraction& interaction);

// The default input box for a new profile name.
QString AskUserNameWithInputBox(QWidget* parent);

}  // namespace vexo
