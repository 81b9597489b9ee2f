/*
 * Keeps a month picker, a day list and a month grid on one day, `day_`, and turns clicks, keys,
 * menus and mail drops on them into reads and writes of the login's calendar. A change of day ends
 * in ShowCalendarDay, which stores the day and refills both views. Methods that write hand the
 * result to report and refill nothing themselves; the store's entriesChanged signal leads back to
 * ShowCalendarDay. The store, the dialogs and the prompt come from outside and may be missing, so
 * they are tested before use. The day model is bound to one store and one time format and is
 * replaced when either changes.
 */
#include "ui/organizer/calendar_window.h"

#include "core/state/user_prompt.h"
#include "ui/common/dialog_parts.h"
#include "ui/organizer/calendar_entry_dialog.h"
#include "ui/organizer/calendar_search_window.h"
#include "ui/organizer/month_calendar_control.h"
#include "ui/widgets/radio_group.h"

#include <QAction>
#include <QCalendarWidget>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace vexo {

namespace {

// The rows of the day view: hour rows on a light grey in a larger font, entry rows on a darker
// grey, the selected row in the selection colours; one line of text, vertically centred.
class DayViewDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // paint and sizeHint share this font, so the measured height fits the drawn text: 10 points
    // for an entry row, 11 for an hour row.
    static QFont RowFont(const QFont& base, bool entry)
    {
        QFont f = base;
        f.setPointSize(entry ? 10 : 11);
        return f;
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool entry = index.data(CalendarDayModel::IsEntryRole).toBool();
        const bool selected = option.state & QStyle::State_Selected;
        // The view paints its rows with one painter; without save and restore the pen, brush and
        // font set here would leak into the next row.
        p->save();
        p->fillRect(option.rect, selected ? option.palette.color(QPalette::Highlight)
                                          : QColor(entry ? 0xEBEBEB : 0xF8F8F8));
        p->setPen(selected ? option.palette.color(QPalette::HighlightedText) : QColor(Qt::black));
        p->setFont(RowFont(option.font, entry));
        // Four pixels stay free on either side, the 8 that sizeHint adds to the width. The font
        // must be set before this, because the text is shortened with the painter's font metrics.
        const QRect text = option.rect.adjusted(4, 0, -4, 0);
        p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    QFontMetrics(p->font()).elidedText(index.data().toString(), Qt::ElideRight, text.width()));
        // A one-pixel outline reaches one pixel past the right and bottom of its rectangle, so the
        // rectangle is shrunk by one to stay inside the row.
        if (option.state & QStyle::State_HasFocus) {
            p->setPen(QPen(option.palette.color(QPalette::Highlight).darker(), 1, Qt::DotLine));
            p->setBrush(Qt::NoBrush);
            p->drawRect(option.rect.adjusted(0, 0, -1, -1));
        }
        p->restore();
    }

    // Asked row by row, since the list has uniform item sizes switched off; hour and entry rows
    // therefore get different heights.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool entry = index.data(CalendarDayModel::IsEntryRole).toBool();
        const QFontMetrics m(RowFont(option.font, entry));
        return QSize(m.horizontalAdvance(index.data().toString()) + 8, m.height() + 6);
    }
};

// A drag over a view, or a drop on it, taken or refused.
void AnswerDrop(QDropEvent* event, bool take)
{
    // Taking means the action proposed by the drag source; there is no choice between copy and
    // move here.
    if (take)
        event->acceptProposedAction();
    else
        event->ignore();
}

}  // namespace

// Starts on today's date without a store. The order matters: controls, then their first values,
// then the day model, then the connections, so that no slot runs on a half-built window.
CalendarWindow::CalendarWindow(QWidget* parent) : QWidget(parent, Qt::Window), day_(QDate::currentDate())
{
    setObjectName(QStringLiteral("Form18"));
    setWindowTitle(QStringLiteral("Calendar"));

    monthCalendar_ = NamedControl<QCalendarWidget>(this, "MonthCalendar1");
    monthCalendar_->setFirstDayOfWeek(Qt::Monday);
    monthCalendar_->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
    monthCalendar_->setGridVisible(false);
    // Set before selectionChanged is connected: ShowCalendarDay would otherwise run while
    // `dayModel_` is still null.
    monthCalendar_->setSelectedDate(day_);

    viewGroup_ = NamedControl<RadioGroupBox>(this, "RadioGroup1");
    viewGroup_->setTitle(QStringLiteral("View"));
    viewGroup_->setItems({QStringLiteral("Day"), QStringLiteral("Month")});
    viewGroup_->setItemIndex(MonthView);

    searchEdit_ = NamedControl<QLineEdit>(this, "TntEdit1");
    searchEdit_->setClearButtonEnabled(true);
    searchButton_ = NamedControl<QToolButton>(this, "SpeedButton1");
    searchButton_->setToolTip(QStringLiteral("Search"));
    searchButton_->setText(QStringLiteral("Search"));
    searchButton_->setAutoRaise(true);

    dayView_ = NamedControl<QListView>(this, "ListBox1");
    // An item view does not take ownership of its delegate, so the view is also made its parent.
    dayView_->setItemDelegate(new DayViewDelegate(dayView_));
    dayView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dayView_->setSelectionMode(QAbstractItemView::SingleSelection);
    dayView_->setUniformItemSizes(false);
    dayView_->setContextMenuPolicy(Qt::CustomContextMenu);
    dayView_->setAcceptDrops(true);
    dayView_->viewport()->setAcceptDrops(true);
    dayView_->setDropIndicatorShown(false);
    // Mouse and drag events of a list view arrive at its viewport, key presses at the view itself,
    // so the filter is needed on both.
    dayView_->viewport()->installEventFilter(this);
    dayView_->installEventFilter(this);

    monthView_ = NamedControl<MonthCalendarControl>(this, "VCCalendar1");
    monthView_->setColors(CalendarColors::CalendarWindow());
    monthView_->setDateStyle(0);
    monthView_->setTextAlignment(Qt::AlignLeft);
    monthView_->setAcceptDrops(true);
    monthView_->installEventFilter(this);

    // The pages are added in the order of the View enum, 0 for the day and 1 for the month. One
    // number thus serves as radio index, page index and view; a page added in between would break
    // this.
    views_ = new QStackedWidget(this);
    views_->addWidget(dayView_);
    views_->addWidget(monthView_);
    views_->setCurrentIndex(MonthView);

    dayMenu_ = new QMenu(this);
    dayMenu_->setObjectName(QStringLiteral("PopupMenu1"));
    dayDelete_ = dayMenu_->addAction(QStringLiteral("Delete"));
    dayDelete_->setObjectName(QStringLiteral("Delete1"));
    monthMenu_ = new QMenu(this);
    monthMenu_->setObjectName(QStringLiteral("PopupMenu2"));
    monthDelete_ = monthMenu_->addAction(QStringLiteral("Delete"));
    monthDelete_->setObjectName(QStringLiteral("DeleteItem1"));
    monthMenu_->addSeparator();
    monthDeleteAll_ = monthMenu_->addAction(QStringLiteral("Delete all"));
    monthDeleteAll_->setObjectName(QStringLiteral("Deleteall1"));

    // The left column: the month calendar, the view and the search; the views beside it.
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(0, 0, 0, 0);
    searchRow->addWidget(searchEdit_, 1);
    searchRow->addWidget(searchButton_);
    auto* left = new QVBoxLayout;
    left->addWidget(monthCalendar_);
    left->addWidget(viewGroup_);
    left->addLayout(searchRow);
    left->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addWidget(views_, 1);

    // Must come before the final ShowCalendarDay, which uses `dayModel_` unchecked.
    rebuildDayModel();

    connect(monthCalendar_, &QCalendarWidget::selectionChanged, this,
            [this] { ShowCalendarDay(monthCalendar_->selectedDate()); });
    // Paging the month calendar moves the selected day to the same day of the new month.
    connect(monthCalendar_, &QCalendarWidget::currentPageChanged, this, [this](int year, int month) {
        // The day is cut to the length of the new month: from 31 January to February of a common
        // year, min(31, 28) gives the 28th. If the page already shows the selected date, the
        // computed day equals it and nothing is selected again.
        const QDate first(year, month, 1);
        const QDate day(year, month, qMin(monthCalendar_->selectedDate().day(), first.daysInMonth()));
        if (day != monthCalendar_->selectedDate())
            monthCalendar_->setSelectedDate(day);
    });
    // An index outside the two views, such as -1 for no choice, leaves the shown view as it is;
    // showEvent puts the radio button back.
    connect(viewGroup_, &RadioGroupBox::itemIndexChanged, this, [this](int index) {
        if (index == DayView || index == MonthView)
            setView(index);
    });
    // The position a scroll area reports with this signal is in viewport coordinates, so the
    // viewport does the mapping.
    connect(dayView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        dayMenu_->popup(dayView_->viewport()->mapToGlobal(pos));
    });
    // The row is read when the command runs, not when the menu opens; -1 stands for no selection.
    connect(dayDelete_, &QAction::triggered, this, [this] { deleteDayViewRow(selectedDayRow()); });
    connect(monthView_, &MonthCalendarControl::calendarClicked, this, &CalendarWindow::monthViewClicked);
    connect(monthView_, &MonthCalendarControl::calendarDoubleClicked, this, &CalendarWindow::monthViewDoubleClicked);
    connect(monthView_, &MonthCalendarControl::rightButtonReleased, this,
            [this](const QPoint& pos) { monthViewRightReleased(pos); });
    connect(monthDelete_, &QAction::triggered, this, &CalendarWindow::deleteMonthItem);
    connect(monthDeleteAll_, &QAction::triggered, this, &CalendarWindow::deleteAllOnMonthItemDay);
    connect(searchButton_, &QToolButton::clicked, this, &CalendarWindow::search);
    connect(searchEdit_, &QLineEdit::returnPressed, this, &CalendarWindow::search);
    // A plain QWidget does not close on Escape as a QDialog does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    ShowCalendarDay(day_);
    resize(900, 600);
}

// Called with a store at login and with null at logout. The selected day is kept over the change.
// The old store is disconnected first, so that its later changes no longer refresh this window.
void CalendarWindow::setStore(CalendarStore* store)
{
    if (store_)
        disconnect(store_, nullptr, this, nullptr);
    store_ = store;
    // The remembered index belongs to the previous store's item list; kept, it could make the
    // menu's delete commands hit an unrelated entry.
    rememberedItem_ = -1;
    rebuildDayModel();
    // The lambda reads `day_` when the signal comes, so the day selected at that time is
    // refreshed, not the one at login.
    if (store_)
        connect(store_, &CalendarStore::entriesChanged, this, [this] { ShowCalendarDay(day_); });
    ShowCalendarDay(day_);
}

void CalendarWindow::setTimeFormat(const QString& format)
{
    // The model takes the format only in its constructor, hence the rebuild. ShowCalendarDay then
    // restores the scroll position for the new model.
    timeFormat_ = format;
    rebuildDayModel();
    ShowCalendarDay(day_);
}

void CalendarWindow::setDateStyle(int style)
{
    monthView_->setDateStyle(style);
}

// Replaces the day model and deletes the old one only after the view has let go of it. setModel
// creates a new selection model without deleting the previous one, so that is deleted here too;
// otherwise each login or format change would leave one behind. On the first call both old
// pointers are null, and deleting null does nothing.
void CalendarWindow::rebuildDayModel()
{
    CalendarDayModel* old = dayModel_;
    dayModel_ = new CalendarDayModel(store_, timeFormat_, this);
    dayModel_->setDay(day_);
    QItemSelectionModel* oldSelection = dayView_->selectionModel();
    dayView_->setModel(dayModel_);
    delete oldSelection;
    delete old;
}

void CalendarWindow::fillMonthView()
{
    monthView_->setMonth(day_);
    monthView_->setItems(store_ ? store_->FillMonthView(day_) : QList<QByteArray>());
}

// An invalid date is ignored and the previous day stays. `day_` must be set before fillMonthView,
// which reads it. The selection in the month picker is not moved here; a caller that starts
// elsewhere, such as monthViewClicked, does that itself.
void CalendarWindow::ShowCalendarDay(const QDate& day)
{
    if (!day.isValid())
        return;
    day_ = day;
    fillMonthView();
    dayModel_->setDay(day);
    scrollDayViewToMorning();
}

void CalendarWindow::scrollDayViewToMorning()
{
    // A negative row means there is nothing to scroll to.
    const int top = dayModel_->scrollRow();
    if (top >= 0)
        dayView_->scrollTo(dayModel_->index(top), QAbstractItemView::PositionAtTop);
}

void CalendarWindow::setView(int view)
{
    // A value other than DayView counts as MonthView. Setting the radio index can signal back into
    // this method with the same view; the inner call then switches the page, and the outer one
    // finds it switched and returns.
    view = view == DayView ? DayView : MonthView;
    if (viewGroup_->itemIndex() != view)
        viewGroup_->setItemIndex(view);
    if (views_->currentIndex() == view)
        return;
    views_->setCurrentIndex(view);
    // A list laid out while hidden scrolls again once it is shown.
    if (view == DayView)
        scrollDayViewToMorning();
}

int CalendarWindow::view() const
{
    return views_->currentIndex();
}

void CalendarWindow::showEvent(QShowEvent* event)
{
    // The language texts refill the view group without a choice: show the view in use.
    if (viewGroup_->itemIndex() < 0)
        viewGroup_->setItemIndex(view());
    QWidget::showEvent(event);
}

// Shared end of the writes: a failed result shows its error text, a successful one needs no
// message.
void CalendarWindow::report(const WriteResult& result)
{
    if (!result && prompt_)
        prompt_->inform(result.error);
}

int CalendarWindow::selectedDayRow() const
{
    const QModelIndexList selected = dayView_->selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : selected.first().row();
}

// The entry is looked up afresh by title and instant, so the dialog gets the store's present data.
// If it no longer exists, nothing opens.
void CalendarWindow::openEntry(const QByteArray& title, const QDateTime& instant)
{
    if (!store_ || !entryDialog_)
        return;
    if (const auto entry = store_->FindCalendarEntry(title, instant))
        entryDialog_->showEntry(*entry);
}

void CalendarWindow::newEntryAt(const QDateTime& at)
{
    if (entryDialog_)
        entryDialog_->showNewEntry(at);
}

// Serves the double-click and the Return key. No valid row gives a new entry at the current date
// and time, not on the selected day; an entry row opens that entry; an hour row gives a new entry
// at that hour.
void CalendarWindow::dayViewDoubleClicked(int row)
{
    if (row < 0 || row >= dayModel_->rowCount()) {
        newEntryAt(QDateTime::currentDateTime());
        return;
    }
    if (const auto entry = dayModel_->entryAt(row)) {
        openEntry(entry->title, entry->instant);
        return;
    }
    // With 12 May selected, the row of hour 14 starts an entry on 12 May at 14:00.
    newEntryAt(QDateTime(day_, QTime(dayModel_->rows()[row].hour, 0)));
}

void CalendarWindow::deleteDayViewRow(int row)
{
    // An hour row holds no entry: nothing is deleted.
    report(dayModel_->deleteRow(row));
}

void CalendarWindow::monthViewClicked(const CalendarEvent& event)
{
    {
        // Without the blocker selectionChanged would run ShowCalendarDay too, and both views would
        // be filled twice. The block ends before the explicit call below.
        const QSignalBlocker block(monthCalendar_);
        monthCalendar_->setSelectedDate(event.date);
    }
    ShowCalendarDay(event.date);
}

void CalendarWindow::monthViewDoubleClicked(const CalendarEvent& event)
{
    if (!event.item) {
        newEntryAt(QDateTime(event.date, QTime(0, 0)));
        return;
    }
    // The month view's items are a flat list in which the two texts after an item's index identify
    // the entry. Index 3 needs texts 4 and 5, so a list of five is refused and one of six is
    // enough.
    const QList<QByteArray>& items = monthView_->items();
    if (event.index < 0 || event.index + 2 >= items.size() || !store_ || !entryDialog_)
        return;
    if (const auto entry = store_->FindMonthItem(items[event.index + 1], items[event.index + 2]))
        entryDialog_->showEntry(*entry);
}

bool CalendarWindow::monthViewRightReleased(const QPoint& pos)
{
    const int item = monthView_->GetItemAtPos(pos.x(), pos.y());
    if (item < 0)
        return false;
    // popup() returns at once and the command runs later, so the item has to be remembered before
    // the menu opens.
    rememberedItem_ = item;
    monthMenu_->popup(monthView_->mapToGlobal(pos));
    return true;
}

// The index is -1 until an item box was right-clicked and again after setStore. The bounds are
// tested here because the list may have been refilled since the menu opened.
void CalendarWindow::deleteMonthItem()
{
    const QList<QByteArray>& items = monthView_->items();
    if (!store_ || rememberedItem_ < 0 || rememberedItem_ + 2 >= items.size())
        return;
    report(store_->DeleteMonthItem(items[rememberedItem_ + 1], items[rememberedItem_ + 2]));
}

void CalendarWindow::deleteAllOnMonthItemDay()
{
    const QList<QByteArray>& items = monthView_->items();
    if (!store_ || rememberedItem_ < 0 || rememberedItem_ + 2 >= items.size())
        return;
    // Only the second text after the index is passed on; the store derives the day from it.
    report(store_->DeleteAllOnMonthItemDay(items[rememberedItem_ + 2]));
}

// A drop on an entry row takes the hour row above it: on an entry listed under hour 9 the mails go
// to 09:00 of `day_`. True means that the point took the drop, not that the write succeeded; a
// failed write is shown by report.
bool CalendarWindow::dropOnDayView(const QPoint& viewportPos, const QList<DroppedMail>& mails)
{
    const QModelIndex index = dayView_->indexAt(viewportPos);
    const auto hour = dayModel_->hourAtOrAbove(index.isValid() ? index.row() : -1);
    if (!hour || !store_)
        return false;
    report(AddDroppedMails(*store_, mails, QDateTime(day_, QTime(*hour, 0))));
    return true;
}

// A point outside the days is refused. As with the day view, true does not promise that the write
// succeeded.
bool CalendarWindow::dropOnMonthView(const QPoint& pos, const QList<DroppedMail>& mails)
{
    const auto day = monthView_->GetDayAtPos(pos.x(), pos.y());
    if (!day || !store_)
        return false;
    report(AddDroppedMails(*store_, mails, QDateTime(*day, QTime(0, 0))));
    return true;
}

void CalendarWindow::search()
{
    if (searchWindow_)
        searchWindow_->search(searchEdit_->text().toUtf8());
}

// Qt gives a null source for a drag from another program, so such drags are refused, as are all
// drags while no store or no test function is set.
bool CalendarWindow::acceptsDrag(const QObject* source) const
{
    return store_ && source && acceptsMailDrag && acceptsMailDrag(source);
}

bool CalendarWindow::eventFilter(QObject* watched, QEvent* event)
{
    const bool onDayView = watched == dayView_->viewport();
    const bool onMonthView = watched == monthView_;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
        if (onDayView || onMonthView) {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both event types.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            const QPoint pos = drag->position().toPoint();
            const bool over = onDayView ? dayView_->indexAt(pos).isValid() : monthView_->GetDayAtPos(pos.x(), pos.y()).has_value();
            AnswerDrop(drag, acceptsDrag(drag->source()) && over);
            // Returning true keeps the list view's own drag handling from replacing this answer.
            return true;
        }
        break;
    case QEvent::Drop:
        if (onDayView || onMonthView) {
            auto* drop = static_cast<QDropEvent*>(event);
            const QPoint pos = drop->position().toPoint();
            bool taken = false;
            // The mails are fetched only now, at the drop; while the drag moves, its source and
            // the point under it are enough.
            if (acceptsDrag(drop->source())) {
                const QList<DroppedMail> mails = draggedMails ? draggedMails() : QList<DroppedMail>();
                taken = onDayView ? dropOnDayView(pos, mails) : dropOnMonthView(pos, mails);
            }
            AnswerDrop(drop, taken);
            return true;
        }
        break;
    case QEvent::MouseButtonDblClick:
        if (onDayView) {
            // The row the double-click selected, or none on the empty space below the rows.
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                const QModelIndex at = dayView_->indexAt(mouse->position().toPoint());
                // A point below the last row falls back to the selected row; if there is none, -1
                // leads to a new entry at the current time.
                dayViewDoubleClicked(at.isValid() ? at.row() : selectedDayRow());
                return true;
            }
        }
        break;
    case QEvent::KeyPress:
        if (watched == dayView_) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Key_Return is the main key, Key_Enter the one on the keypad.
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                dayViewDoubleClicked(selectedDayRow());
                return true;
            }
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vexo
