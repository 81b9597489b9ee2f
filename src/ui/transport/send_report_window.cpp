/*
 * Shows one panel per running send in a single scrolling window and hands out slot numbers by
 * which callers address them. Panels are hidden when done and never deleted here, so NewPanel()
 * can reuse them and a slot number stays a fixed index. Each change of the shown panels refits the
 * window's height. Hiding the last panel does not close the window by itself: the caller follows
 * hidePanel() with CloseSendReportWhenIdle(), which starts a short timer that a new panel stops.
 */
#include "ui/transport/send_report_window.h"

#include "core/charset/charset.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <climits>

namespace vexo {

namespace {

// Plain text format turns off QLabel's own detection of rich text, so a subject that contains
// markup is shown as typed.
QLabel* PlainLabel(QWidget* parent, const QString& name, bool wrap)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

SendReportWindow::SendReportWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("Form17"));
    setWindowTitle(QStringLiteral("Send report"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("mail-send")));

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("ScrollBox1"));
    // The panels follow the width of the view, so long texts wrap and only vertical scrolling is
    // needed.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panels_ = new QWidget(scroll_);
    panelLayout_ = new QVBoxLayout(panels_);
    panelLayout_->setContentsMargins(5, 5, 5, 5);
    panelLayout_->setSpacing(0);
    panelLayout_->addStretch(1);
    scroll_->setWidget(panels_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);

    closeTimer_.setObjectName(QStringLiteral("Timer1"));
    closeTimer_.setSingleShot(true);
    closeTimer_.setInterval(1500);
    connect(&closeTimer_, &QTimer::timeout, this, [this] {
        // A panel opened while the timer ran keeps the window.
        if (shownPanelCount() == 0)
            close();
    });
    resize(kWindowWidth, kPanelHeight + 10);
}

// `index` must equal the present number of slots, as it is also the layout position. Object names
// count from 1, so slot 0 is "Panel1". The box stays hidden until NewPanel() has filled it.
SendReportWindow::SendReportSlot SendReportWindow::makeSlot(int index)
{
    SendReportSlot s;
    s.box = new QFrame(panels_);
    s.box->setObjectName(QStringLiteral("Panel%1").arg(index + 1));
    s.box->setFrameShape(QFrame::StyledPanel);
    s.box->setMinimumHeight(kPanelHeight);
    auto* box = new QVBoxLayout(s.box);
    box->setContentsMargins(8, 4, 8, 6);
    box->setSpacing(2);
    s.title = PlainLabel(s.box, QStringLiteral("Title%1").arg(index + 1), false);
    QFont bold = s.title->font();
    bold.setBold(true);
    s.title->setFont(bold);
    s.info = PlainLabel(s.box, QStringLiteral("Info%1").arg(index + 1), true);
    s.status = PlainLabel(s.box, QStringLiteral("Status%1").arg(index + 1), true);
    s.progress = new QProgressBar(s.box);
    s.progress->setObjectName(QStringLiteral("ProgressBar%1").arg(index + 1));
    s.progress->setTextVisible(false);
    s.progress->setMaximumHeight(14);
    box->addWidget(s.title);
    box->addWidget(s.info);
    box->addWidget(s.status);
    box->addStretch(1);
    box->addWidget(s.progress);
    // Panels stack from the top; the stretch stays below the last one.
    panelLayout_->insertWidget(index, s.box);
    s.box->hide();
    return s;
}

int SendReportWindow::NewPanel(const QByteArray& title, const QByteArray& info, const QByteArray& status)
{
    closeTimer_.stop();
    // Only a window that is not on screen is placed at the top left; one already open stays where
    // the user moved it.
    if (!isVisible()) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().topLeft());
    }
    int slot = -1;
    // The first hidden panel is reused: with slots 0 to 2 and slot 1 hidden the result is 1, with
    // all three in use a slot 3 is made. isHidden() tests the panel's own flag, so panels in use
    // still count as taken while the window is closed.
    for (int i = 0; i < SendReportSlots.size(); ++i)
        if (SendReportSlots[i].box->isHidden()) {
            slot = i;
            break;
        }
    if (slot < 0) {
        slot = int(SendReportSlots.size());
        SendReportSlots.append(makeSlot(slot));
    }
    setPanelTexts(slot, title, info, status);
    // A range of 0 to 0 makes QProgressBar show its busy state until a real maximum arrives.
    setProgress(slot, 0, 0);
    SendReportSlots[slot].box->show();
    fitHeight();
    show();
    return slot;
}

void SendReportWindow::setPanelTexts(int slot, const QByteArray& title, const QByteArray& info,
                                     const QByteArray& status)
{
    const SendReportSlot* s = slotAt(slot);
    if (!s)
        return;
    s->title->setText(QString::fromUtf8(title));
    // This text goes through AnsiToUnicode(), while the other two are read as UTF-8; callers must
    // keep to that order of encodings.
    s->info->setText(AnsiToUnicode(info));
    s->status->setText(QString::fromUtf8(status));
    if (s->box->isVisible())
        fitHeight();
}

void SendReportWindow::setProgress(int slot, qint64 position, qint64 maximum)
{
    const SendReportSlot* s = slotAt(slot);
    if (!s)
        return;
    // A bar counts in int: large sizes are scaled down.
    const qint64 scale = maximum > INT_MAX ? maximum / INT_MAX + 1 : 1;
    // For a maximum of 5,000,000,000 the scale is 2 + 1 = 3, the bar's maximum 1,666,666,666, and
    // position 2,500,000,000 becomes 833,333,333. Negative values become 0 and a position past the
    // end stops at the maximum.
    const int max = int(qMax<qint64>(0, maximum) / scale);
    const int pos = int(qBound<qint64>(0, position / scale, qint64(max)));
    // The range is set before the value because QProgressBar ignores a value outside its current
    // range.
    if (s->progress->maximum() != max)
        s->progress->setRange(0, max);
    s->progress->setValue(pos);
}

void SendReportWindow::hidePanel(int slot)
{
    const SendReportSlot* s = slotAt(slot);
    if (!s)
        return;
    s->box->hide();
    fitHeight();
}

void SendReportWindow::CloseSendReportWhenIdle()
{
    if (shownPanelCount() == 0)
        closeTimer_.start();
}

bool SendReportWindow::panelShown(int slot) const
{
    const SendReportSlot* s = slotAt(slot);
    return s && !s->box->isHidden();
}

int SendReportWindow::shownPanelCount() const
{
    int n = 0;
    for (const SendReportSlot& s : SendReportSlots)
        n += s.box->isHidden() ? 0 : 1;
    return n;
}

// Adds up the heights of the shown panels, each at least kPanelHeight; the layout has no spacing,
// so only its margins are added.
void SendReportWindow::fitHeight()
{
    const QMargins m = panelLayout_->contentsMargins();
    const int width = kWindowWidth - m.left() - m.right();
    int height = m.top() + m.bottom();
    for (const SendReportSlot& s : SendReportSlots) {
        if (s.box->isHidden())
            continue;
        const QLayout* box = s.box->layout();
        // Wrapped labels grow taller as the width shrinks, so the height is asked for at the width
        // the panels will really get.
        const int needed = box->hasHeightForWidth() ? box->totalHeightForWidth(width) : box->totalSizeHint().height();
        height += qMax(kPanelHeight, needed);
    }
    // With no panel shown, room for one is kept, so the window does not collapse while the close
    // timer runs.
    if (height <= m.top() + m.bottom())
        height += kPanelHeight;
    // Past the screen's height less 40 pixels the window stops growing and the scroll area takes
    // over.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        height = qMin(height, screen->availableGeometry().height() - 40);
    resize(kWindowWidth, height);
}

}  // namespace vexo
