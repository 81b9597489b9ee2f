/*
 * Shows and drives the new-mail pop-up, and ties the main window to the tray icon. The main
 * window's ticker timer calls TickerTick, which lets the ticker compute the next texts from the
 * session's pop-up list and puts them into the two labels. Closing the visible pop-up empties that
 * list, so the next announcement starts afresh. The pop-up and the tray code meet in the action
 * Show1: a right click on the pop-up triggers it, and the tray part answers by restoring the main
 * window and calling the hook that closes the pop-up.
 */
#include "ui/mainwindow/new_mail_popup.h"

#include "core/state/app_state.h"
#include "core/state/session.h"
#include "core/texts/language_texts.h"
#include "ui/mainwindow/main_window.h"
#include "ui/startup/program.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

namespace vexo {

namespace {

constexpr int kFromLine = 620;  // "From: "
constexpr int kDefaultTickerSize = 8;

// Runs a hook only when one is set, since calling an empty std::function throws.
template <class F, class... A> void Call(const F& hook, A&&... args)
{
    if (hook)
        hook(std::forward<A>(args)...);
}

QLabel* TickerLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    // Texts from mail: never rich text; a long line is cut at the window's edge.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

}  // namespace

NewMailPopup::NewMailPopup(QWidget* parent)
    : QFrame(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("MInfo"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("Vexo-Mail"));
    panel_ = new QFrame(this);
    panel_->setObjectName(QStringLiteral("Panel1"));
    panel_->setFrameShape(QFrame::StyledPanel);
    panel_->setFrameShadow(QFrame::Raised);
    panel_->setAutoFillBackground(true);
    panel_->setBackgroundRole(QPalette::ToolTipBase);
    image_ = new QLabel(panel_);
    image_->setObjectName(QStringLiteral("Image1"));
    image_->hide();
    from_ = TickerLabel(panel_, "Label4");
    QFont bold = from_->font();
    bold.setBold(true);
    from_->setFont(bold);
    ticker_ = TickerLabel(panel_, "Label3");
    for (QWidget* w : {static_cast<QWidget*>(panel_), static_cast<QWidget*>(image_), static_cast<QWidget*>(from_),
                       static_cast<QWidget*>(ticker_)}) {
        // The panel fills the window and the labels cover parts of it, so mouse releases arrive at
        // these children and are caught there.
        w->installEventFilter(this);
        w->setForegroundRole(QPalette::ToolTipText);
    }
    // The text size has to be set before placeIn, which measures the font of the sender label. The
    // rectangle is only a starting place until the pop-up is shown on a real screen.
    setTextSize(kDefaultTickerSize);
    placeIn(QRect(0, 0, 800, 600));
}

void NewMailPopup::setTextSize(int pointSize)
{
    // Zero or a negative size falls back to 8 points, because QFont refuses such values.
    if (pointSize <= 0)
        pointSize = kDefaultTickerSize;
    for (QLabel* label : {from_, ticker_}) {
        QFont f = label->font();
        f.setPointSize(pointSize);
        label->setFont(f);
    }
}

void NewMailPopup::placeIn(const QRect& available)
{
    const PopupLayout layout = NewMailPopupLayout(available, kWidth, QFontMetrics(from_->font()).height());
    setGeometry(layout.window);
    // The panel takes the whole client area; the label rectangles are set relative to the panel.
    panel_->setGeometry(rect());
    from_->setGeometry(layout.fromLabel);
    ticker_->setGeometry(layout.tickerLabel);
}

bool NewMailPopup::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
        if (onMouseUp)
            onMouseUp(button);
        // The release is consumed here. Passed on, an unhandled release on a label would travel to
        // the panel, whose filter would report the same click a second time.
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void NewMailPopup::closeEvent(QCloseEvent* event)
{
    // Qt sends a close event to a hidden window too. The visibility test keeps such a close from
    // emptying the list of mails not yet announced.
    if (isVisible() && onClosed)
        onClosed();
    QFrame::closeEvent(event);
}

// ------------------------------------------------------------------------- NewMailNotifier

NewMailNotifier::NewMailNotifier(Program& program, NewMailPopup& popup)
    : QObject(&popup), program_(program), popup_(popup)
{
    setObjectName(QStringLiteral("NewMailNotifier"));
    // The notifier is a child of the pop-up, so the object captured here lives no longer than the
    // window that holds the hook, apart from the window's own destruction.
    popup_.onMouseUp = [this](Qt::MouseButton button) {
        if (button == Qt::LeftButton) {
            CloseNewMailNotifier();
        } else if (button == Qt::RightButton) {
            if (MainWindow* m = main(); m && m->action(QStringLiteral("Show1")))
                m->action(QStringLiteral("Show1"))->trigger();
        }
    };
    // A mail announced after the pop-up closed starts a new ticker.
    popup_.onClosed = [this] {
        if (program_.session)
            program_.session->lists().newMailPopupList.clear();
    };
    if (MainWindow* m = main())
        m->popupTick = [this] { TickerTick(); };
}

MainWindow* NewMailNotifier::main() const
{
    return program_.mainWindow();
}

QList<QByteArray> NewMailNotifier::popupLines() const
{
    return program_.session ? program_.session->lists().newMailPopupList.snapshot() : QList<QByteArray>();
}

void NewMailNotifier::show(const TickerView& view)
{
    popup_.fromLabel()->setText(view.fromLine);
    popup_.tickerLabel()->setText(view.tickerLine);
    if (view.stopTimer)
        if (MainWindow* m = main())
            m->popupTickerTimer()->stop();
}

void NewMailNotifier::ShowNewMailNotifier()
{
    // The order matters: the ticker goes back to its start and gets its label before the first
    // step, and the text size is set before placeIn, which derives the layout from the font
    // height.
    ticker_.Restart();
    ticker_.setFromLabel(LanguageText(program_.app, kFromLine, QStringLiteral("From: ")));
    popup_.setTextSize(program_.settings.tickerTextSize);
    MainWindow* m = main();
    // The pop-up appears on the main window's screen, or on the primary one when there is no main
    // window. With no screen at all it keeps its last place.
    QScreen* screen = m && m->screen() ? m->screen() : QGuiApplication::primaryScreen();
    if (screen)
        popup_.placeIn(screen->availableGeometry());
    // Started before the first step, because show() stops the timer again when the view asks for
    // it. Starting it afterwards would undo that stop.
    if (m)
        m->popupTickerTimer()->start();
    // The first text at once, without waiting for the tick count.
    if (const std::optional<TickerView> view = ticker_.Step(popupLines()))
        show(*view);
    popup_.show();
    popup_.raise();
}

void NewMailNotifier::CloseNewMailNotifier()
{
    if (MainWindow* m = main())
        m->popupTickerTimer()->stop();
    // The timer is already off, so no tick can use the ticker after its reset. Closing the pop-up
    // then runs onClosed, which clears the list if the window was visible.
    ticker_.Reset();
    popup_.close();
    if (program_.soundAvailable && program_.platform.sound)
        program_.platform.sound->stop();
}

void NewMailNotifier::TickerTick()
{
    // Not every timer tick moves the text; Tick() decides when a step is due. A step may also
    // yield no view, and then the labels stay unchanged.
    if (!ticker_.Tick())
        return;
    if (const std::optional<TickerView> view = ticker_.Step(popupLines()))
        show(*view);
}

NewMailNotifier* FindNewMailNotifier(const Program& program)
{
    QWidget* popup = program.windows.find(QStringLiteral("MInfo"));
    return popup ? popup->findChild<NewMailNotifier*>(QStringLiteral("NewMailNotifier")) : nullptr;
}

// ------------------------------------------------------------------------- MainWindowTray

MainWindowTray::MainWindowTray(Program& program, MainWindow& main) : QObject(&main), program_(program), main_(main)
{
    main_.installEventFilter(this);
    if (QAction* show = main_.action(QStringLiteral("Show1")))
        connect(show, &QAction::triggered, this, &MainWindowTray::ShowMainWindow);
    if (TrayIcon* tray = program_.platform.tray) {
        tray->setContextMenu(main_.menu(QStringLiteral("PopupMenu4")));
        tray->onActivated = [this](TrayIcon::Activation how) {
            if (how == TrayIcon::Activation::DoubleClick)
                ShowMainWindow();
        };
    }
}

void MainWindowTray::ShowMainWindow()
{
    // Only the minimised bit is removed, so a window that was maximised before comes back
    // maximised.
    main_.setWindowState(main_.windowState() & ~Qt::WindowMinimized);
    main_.show();
    main_.raise();
    main_.activateWindow();
    Call(program_.hooks.closeNewMailPopup);
}

bool MainWindowTray::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &main_ && event->type() == QEvent::WindowStateChange && main_.isMinimized()
        && program_.settings.minimizeToTray) {
        // Only into a tray that shows the icon: else the window could not be found again.
        TrayIcon* tray = program_.platform.tray;
        if (tray && tray->isAvailable() && tray->isShown())
            QTimer::singleShot(0, &main_, [this] {
                if (main_.isMinimized())
                    main_.hide();
            });
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace vexo
