/*
 * Builds three small information dialogs whose effects outside the window are supplied by the
 * caller. The donation and info windows hand their addresses to a UrlOpener, and the welcome
 * window calls the functions given to setActions. A missing opener or function is allowed and
 * leaves the click without effect. The info window uses the same home page for its clickable label
 * and for its credits, and catches clicks on the label with an event filter, as a plain QLabel has
 * no clicked signal.
 */
#include "ui/dialogs/info_windows.h"

#include "platform/desktop_effects.h"
#include "ui/common/dialog_parts.h"
#include "ui/texts/window_texts_ui.h"
#include "ui/widgets/text_panel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace vexo {

namespace {

// Rich text for QTextBrowser. It is read with fromLatin1, so characters outside ASCII should be
// written as HTML entities; UTF-8 bytes would come out as wrong letters.
const char* const kWelcomeText =
    "<h3>Thank you for using Vexo-Mail!</h3>"
    "<p>Vexo-Mail needs no installation: it can run from its own folder, even from a removable "
    "stick, and keeps all its settings and mails there. Keep backups of that folder (Options, "
    "Backup) and nothing is lost.</p>"
    "<p>What Vexo-Mail does for you:</p><ul>"
    "<li>fetches mail from POP3, IMAP and web-mail (HTTPMail) accounts, with SSL/TLS and SOCKS proxies</li>"
    "<li>filters spam by sender lists and a spam-word score, and files mail by your own rules</li>"
    "<li>shows HTML mail safely, with scripts and remote pictures off until you allow them</li>"
    "<li>writes mail with templates, signatures, read receipts and zipped attachments</li>"
    "<li>keeps contacts, mail groups, a calendar with reminders and news feeds</li>"
    "<li>several users, each with an optional password</li></ul>"
    "<p>The language is chosen under Options, Language.</p>"
    "<p>If you like Vexo-Mail, please support its further development with a donation "
    "(Help, Make a Donation in the main window).</p>"
    "<p>The author is not responsible for any damage caused by the use of this program.</p>";

}  // namespace

// Asks for support and offers two web pages. The opener is not owned and must outlive the window,
// because its pointer is used at each click.
DonationWindow::DonationWindow(UrlOpener* urls, MakerAddresses addresses, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form14"));
    setWindowTitle(QStringLiteral("Donation"));
    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName(QStringLiteral("Memo1"));
    memo_->setReadOnly(true);
    memo_->setPlainText(QStringLiteral(" \nplease support me and the further development of Vexo-Mail. "));
    memo_->setMaximumHeight(80);
    paypal_ = NamedButton(this, "Button1", QStringLiteral("Paypal"));
    amazon_ = NamedButton(this, "Button2", QStringLiteral("Amazon"));
    close_ = NamedButton(this, "Button3", QStringLiteral("Close"));
    // Both are captured by value: the constructor's parameters are gone by the time a button is
    // clicked.
    connect(paypal_, &QPushButton::clicked, this, [urls, addresses] {
        if (urls)
            urls->openUrl(QUrl(addresses.donationPage));
    });
    connect(amazon_, &QPushButton::clicked, this, [urls, addresses] {
        if (urls)
            urls->openUrl(QUrl(addresses.wishList));
    });
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(memo_);
    layout->addLayout(ButtonRow({paypal_, amazon_}, {close_}));
    resize(420, 150);
}

// Shows the welcome text beside a column of buttons, three of which depend on setActions.
WelcomeWindow::WelcomeWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form13"));
    setWindowTitle(QString::fromLatin1(kProductName));
    text_ = new QTextBrowser(this);
    text_->setObjectName(QStringLiteral("RichEdit1"));
    // A click on a link would otherwise make the browser load the target in place of the welcome
    // text.
    text_->setOpenLinks(false);
    text_->setHtml(QString::fromLatin1(kWelcomeText));
    buttons_[0] = NamedButton(this, "Button1", QStringLiteral("Use Vexo-Mail as default-mailclient"));
    buttons_[1] = NamedButton(this, "Button2", QStringLiteral("Create a shortcut on the desktop"));
    buttons_[2] = NamedButton(this, "Button3", QStringLiteral("Create a shortcut in the startmenu"));
    buttons_[3] = NamedButton(this, "Button4", QStringLiteral("Close"));
    // The lambda goes through `this` and looks up the action when clicked, so a later setActions
    // takes effect without a new connection.
    connect(buttons_[0], &QPushButton::clicked, this, [this] {
        if (actions_.registerAsDefaultMailClient)
            actions_.registerAsDefaultMailClient();
    });
    connect(buttons_[1], &QPushButton::clicked, this, [this] {
        if (actions_.createDesktopShortcut)
            actions_.createDesktopShortcut();
    });
    connect(buttons_[2], &QPushButton::clicked, this, [this] {
        if (actions_.createStartMenuShortcut)
            actions_.createStartMenuShortcut();
    });
    connect(buttons_[3], &QPushButton::clicked, this, &QDialog::accept);
    auto* column = new QVBoxLayout;
    for (QPushButton* b : buttons_)
        column->addWidget(b);
    // The stretch takes up the spare height and keeps the buttons together at the top.
    column->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(text_, 1);
    layout->addLayout(column);
    // Starts with no actions, so the first three buttons are disabled until the caller supplies
    // some. This must follow the creation of the buttons, which setActions uses.
    setActions({});
    resize(720, 440);
}

// Replaces the whole set: an action left empty in the new set disables its button even if it
// worked before. "Close" is not touched.
void WelcomeWindow::setActions(WelcomeActions actions)
{
    actions_ = std::move(actions);
    // Tests the member, because the parameter has been moved from.
    buttons_[0]->setEnabled(bool(actions_.registerAsDefaultMailClient));
    buttons_[1]->setEnabled(bool(actions_.createDesktopShortcut));
    buttons_[2]->setEnabled(bool(actions_.createStartMenuShortcut));
}

// Counts from 1 as the object names do: button(1) is buttons_[0] and button(4) is buttons_[3].
// Numbers such as 0 or 5 give nullptr, so callers must check.
QPushButton* WelcomeWindow::button(int n) const
{
    return n >= 1 && n <= 4 ? buttons_[n - 1] : nullptr;
}

// One string per credit line, in display order; the empty strings are blank rows between the
// sections. It needs no window, since it depends on the addresses and the program version alone.
QStringList InfoWindow::CreditLines(const MakerAddresses& addresses)
{
    return {
        QStringLiteral("Vexo-Mail %1").arg(QString::fromLatin1(kProgramVersion)),
        QStringLiteral("All rights reserved."),
        addresses.homePage,
        QString(),
        QStringLiteral("Logo: the Vexo-Mail team"),
        QString(),
        QStringLiteral("Built with:"),
        QStringLiteral("Qt - https://www.qt.io"),
        QStringLiteral("GMime - https://github.com/jstedfast/gmime"),
        QStringLiteral("libzip - https://libzip.org"),
        QStringLiteral("Breeze icons - https://develop.kde.org"),
        QString(),
        QStringLiteral("Translations:"),
        QStringLiteral("English - the Vexo-Mail team"),
        QString(),
        QStringLiteral("Beta testers:"),
        QStringLiteral("everyone who tried the early versions - thank you!"),
        QString(),
    };
}

// Stacks logo, version, link and credits above a centred OK button. The opener is kept without
// ownership and may be null.
InfoWindow::InfoWindow(UrlOpener* urls, MakerAddresses addresses, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("InfoForm"));
    setWindowTitle(QStringLiteral("Info"));
    setAutoFillBackground(true);
    // Child widgets inherit this palette, so the labels get black text on grey without settings of
    // their own. The link and the credits override parts of it below.
    QPalette grey = palette();
    grey.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    grey.setColor(QPalette::WindowText, Qt::black);
    setPalette(grey);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    auto* logo = new QLabel(panel);
    logo->setObjectName(QStringLiteral("Image1"));
    logo->setAlignment(Qt::AlignCenter);
    // If the icon theme lacks this icon, the pixmap is null and the label stays empty.
    logo->setPixmap(QIcon::fromTheme(QStringLiteral("internet-mail")).pixmap(64, 64));
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->addWidget(logo);

    version_ = new QLabel(QStringLiteral("Vexo-Mail %1").arg(QString::fromLatin1(kProgramVersion)), this);
    version_->setObjectName(QStringLiteral("Label5"));
    version_->setAlignment(Qt::AlignCenter);
    QFont big = version_->font();
    big.setBold(true);
    // Scales the inherited size instead of fixing one, so the heading follows the user's font: 10
    // pt becomes 14 pt.
    big.setPointSizeF(big.pointSizeF() * 1.4);
    version_->setFont(big);

    link_ = new QLabel(addresses.homePage, this);
    link_->setObjectName(QStringLiteral("Label2"));
    link_->setAlignment(Qt::AlignCenter);
    // The address is shown literally and the label creates no link of its own. Colour, underline
    // and cursor only make it look like one; the click is handled in eventFilter.
    link_->setTextFormat(Qt::PlainText);
    link_->setCursor(Qt::PointingHandCursor);
    QPalette linkPalette = link_->palette();
    linkPalette.setColor(QPalette::WindowText, QColor(0, 0, 0xC0));
    link_->setPalette(linkPalette);
    QFont underlined = link_->font();
    underlined.setUnderline(true);
    link_->setFont(underlined);
    link_->installEventFilter(this);
    // The address travels with the label as a dynamic property, which eventFilter reads back on a
    // click.
    link_->setProperty("vexoUrl", addresses.homePage);
    urls_ = urls;

    credits_ = new TextPanel(this);
    credits_->setObjectName(QStringLiteral("TextPanel1"));
    credits_->setInterval(40);
    credits_->setStepSize(1);
    credits_->setTextAlignment(Qt::AlignHCenter);
    credits_->setLayoutDirection(Qt::RightToLeft);
    credits_->setFrameStyle(QFrame::Box | QFrame::Plain);
    credits_->setLineWidth(1);
    QPalette white = credits_->palette();
    // Overrides the grey inherited from the window for this panel only.
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    credits_->setPalette(white);
    QFont arial(QStringLiteral("Arial"));
    arial.setPointSize(8);
    credits_->setTextFont(arial);
    credits_->setItems(CreditLines(addresses));
    credits_->setMinimumHeight(120);

    ok_ = NamedButton(this, "BitBtn1", QStringLiteral("OK"));
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel);
    layout->addWidget(version_);
    layout->addWidget(link_);
    // The stretch factor gives extra height to the credits when the window grows.
    layout->addWidget(credits_, 1);
    layout->addLayout(buttons);
    resize(360, 400);
}

// Opens the home page when a mouse button is released on the link. That event is consumed by
// returning true; other events, and clicks while there is no opener, take the normal path through
// QDialog.
bool InfoWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == link_ && event->type() == QEvent::MouseButtonRelease && urls_) {
        urls_->openUrl(QUrl(link_->property("vexoUrl").toString()));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace vexo
