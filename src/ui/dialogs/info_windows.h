#pragma once
// The program's information windows:
//   DonationWindow  `TForm14` "Donation": two lines and the buttons "Paypal", "Amazon", "Close"
//   WelcomeWindow   `TForm13` "Vexo-Mail": the welcome text of the first start and four buttons
//   InfoWindow      `TInfoForm` "Info": logo, version, the maker's link and the scrolling credits
// Links open through the desktop's UrlOpener.

#include "mainwindow/maker_addresses.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTextBrowser;

namespace vexo {

class TextPanel;
class UrlOpener;

class DonationWindow : public QDialog {
    Q_OBJECT
public:
    DonationWindow(UrlOpener* urls, MakerAddresses addresses, QWidget* parent = nullptr);
    QPlainTextEdit* memo() const { return memo_; }
    QPushButton* paypalButton() const { return paypal_; }
    QPushButton* amazonButton() const { return amazon_; }
    QPushButton* closeButton() const { return close_; }

private:
    QPlainTextEdit* memo_;
    QPushButton* paypal_;
    QPushButton* amazon_;
    QPushButton* close_;
};

// What the welcome window's buttons do (registration and shortcuts come with the desktop
// integration; a button whose action is not there yet is disabled).
struct WelcomeActions {
    std::function<void()> registerAsDefaultMailClient;
    std::function<void()> createDesktopShortcut;
    std::function<void()> createStartMenuShortcut;
};

class WelcomeWindow : public QDialog {
    Q_OBJECT
public:
    explicit WelcomeWindow(QWidget* parent = nullptr);
    void setActions(WelcomeActions actions);
    QTextBrowser* text() const { return text_; }
    QPushButton* button(int n) const;  // Button1 .. Button4

private:
    WelcomeActions actions_;
    QTextBrowser* text_;
    QPushButton* buttons_[4];
};

class InfoWindow : public QDialog {
    Q_OBJECT
public:
    InfoWindow(UrlOpener* urls, MakerAddresses addresses, QWidget* parent = nullptr);
    QLabel* versionLabel() const { return version_; }   // Label5
    QLabel* linkLabel() const { return link_; }         // Label2
    TextPanel* credits() const { return credits_; }     // TextPanel1
    QPushButton* okButton() const { return ok_; }       // BitBtn1
    // The credit lines the panel scrolls.
    static QStringList CreditLines(const MakerAddresses& addresses);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    UrlOpener* urls_ = nullptr;
    QLabel* version_;
    QLabel* link_;
    TextPanel* credits_;
    QPushButton* ok_;
};

}  // namespace vexo
