/*
 * Runs the preview as a blocking question inside a nested event loop. ShowServerPreview fills the
 * model from the request, disables the other open windows and waits; the user's marks change only
 * the model, and the answer is read from its rows after the wait. The buttons, the frame, Escape
 * and the withdrawal poll all end in finish, which records the outcome and quits the loop. A set
 * loop_ means that a preview is waiting, and most closing code depends on it. The free functions
 * at the end bind the window to the program and supply its settings.
 */
#include "ui/transport/server_preview_window.h"

#include "core/base/mail_addresses.h"
#include "core/state/app_state.h"
#include "core/state/user_prompt.h"
#include "ui/compose/editor_windows.h"
#include "ui/icons/image_strips.h"
#include "ui/startup/program.h"
#include "ui/transport/filter_windows.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace vexo {

namespace {

// The menu owns the new action. The object name gives code a way to find it that does not depend
// on the visible text.
QAction* AddMenuItem(QMenu* menu, const char* name, const QString& text)
{
    QAction* action = menu->addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

}  // namespace

ServerPreviewWindow::ServerPreviewWindow(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("emPrw"));
    setWindowTitle(QStringLiteral("Mail-Preview"));
    resize(1100, 520);

    model_ = new ServerPreviewModel(this);
    // A new QPixmap has undefined contents, so it must be filled before it becomes an icon. It has
    // the strip's icon size, so the blank picture takes the same room as a real one.
    QPixmap blank(StripIconSize(ImageStrip::ImageList1));
    blank.fill(Qt::transparent);
    model_->setPictures(QVariant(QIcon::fromTheme(QStringLiteral("checkbox"))),
                        QVariant(QIcon::fromTheme(QStringLiteral("edit-delete"))),
                        QVariant(StripIcon(ImageStrip::ImageList1, ListImage::NewOnServer)), QVariant(QIcon(blank)));

    list_ = new QTreeView(this);
    list_->setObjectName(QStringLiteral("ListView2"));
    list_->setModel(model_);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setItemsExpandable(false);
    list_->setAllColumnsShowFocus(true);
    list_->setSortingEnabled(false);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionsMovable(false);
    // Both filters are needed: key events go to the list itself, while mouse events go to its
    // viewport.
    list_->installEventFilter(this);
    list_->viewport()->installEventFilter(this);

    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("PopupMenu1"));
    connect(AddMenuItem(menu_, "Filter1", QStringLiteral("Filter")), &QAction::triggered, this,
            &ServerPreviewWindow::filterSelected);
    connect(AddMenuItem(menu_, "Replay1", QStringLiteral("Reply")), &QAction::triggered, this,
            &ServerPreviewWindow::replySelected);
    menu_->addSeparator();
    connect(AddMenuItem(menu_, "Invertselection1", QStringLiteral("Invert selection download")), &QAction::triggered,
            this, &ServerPreviewWindow::invertDownload);
    connect(AddMenuItem(menu_, "Invertselectiondelete1", QStringLiteral("Invert selection delete")),
            &QAction::triggered, this, &ServerPreviewWindow::invertDelete);
    connect(AddMenuItem(menu_, "oogledownload1", QStringLiteral("Toogle download")), &QAction::triggered, this,
            &ServerPreviewWindow::toggleDownloadSelected);
    connect(AddMenuItem(menu_, "oogledelete1", QStringLiteral("Toogle delete")), &QAction::triggered, this,
            &ServerPreviewWindow::toggleDeleteSelected);
    // A scroll area reports this position in viewport coordinates. Mapping it through the list
    // instead would shift the menu by the height of the header.
    connect(list_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { menu_->popup(list_->viewport()->mapToGlobal(pos)); });

    download_ = new QPushButton(QStringLiteral("Download"), this);
    download_->setObjectName(QStringLiteral("BitBtn1"));
    download_->setIcon(StripIcon(ImageStrip::ImageList4, 1));
    download_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("BitBtn2"));
    cancel_->setIcon(StripIcon(ImageStrip::ImageList4, 3));
    connect(download_, &QPushButton::clicked, this, &ServerPreviewWindow::downloadClicked);
    connect(cancel_, &QPushButton::clicked, this, &ServerPreviewWindow::cancelClicked);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(download_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);

    // The timer is a member and a child at once. That is no double deletion: members are destroyed
    // before QObject deletes its children, and a destroyed child leaves its parent's list.
    timer1_.setParent(this);
    timer1_.setObjectName(QStringLiteral("Timer1"));
    timer1_.setInterval(5000);
    connect(&timer1_, &QTimer::timeout, this, &ServerPreviewWindow::keepAliveTick);
    withdrawnPoll_.setParent(this);
    // A withdrawal is only a state of the request and sends no signal here, so it is polled; the
    // window may stay up about a quarter of a second after it.
    withdrawnPoll_.setInterval(250);
    connect(&withdrawnPoll_, &QTimer::timeout, this, [this] {
        // The check stopped waiting (a stop, the program closing): nothing to answer any more.
        if (request_ && request_->isWithdrawn() && loop_)
            finish(Outcome::Closed);
    });
}

ServerPreviewWindow::~ServerPreviewWindow()
{
    if (loop_)
        loop_->quit();
}

// Blocks until the preview ends, while events are still processed. Only Cancel returns false;
// every other end, including having nothing to show, returns true. The selection is always
// rebuilt, but deleteList is only ever added to.
bool ServerPreviewWindow::ShowServerPreview(const std::shared_ptr<ServerPreviewRequest>& request,
                                            ServerPreviewAnswer& answer, int dateFormatIndex, UserPrompt* prompt)
{
    answer.selection.clear();
    answer.cancelled = false;
    // A set loop_ means this is a nested call from inside a waiting preview. It returns at once
    // with no selection, since going on would replace the request and the loop of the outer call.
    if (!request || request->rows.isEmpty() || loop_)
        return true;
    request_ = request;
    // Closed is the starting value, so a wait that ends without finish counts as closing by the
    // frame and deletes nothing.
    outcome_ = Outcome::Closed;
    model_->setDateFormat(dateFormatIndex);
    model_->setRows(request->rows);
    fitColumns();
    if (request->anyFailed && prompt) {
        // One report, however many mails failed (a dropped connection fails every one after it).
        QString text = QStringLiteral("Failure by downloading Message");
        if (!request->firstError.isEmpty())
            text += QStringLiteral("\n") + request->firstError;
        prompt->inform(text);
    }

    // Modal to the windows open now, as the program's own modal windows are; the windows this one
    // opens (a rule editor, a new mail) stay usable.
    QList<QPointer<QWidget>> disabled;
    // Only windows that are enabled now are recorded. One that something else has already disabled
    // therefore stays disabled when the recorded ones are enabled again. QPointer covers windows
    // deleted during the wait.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible() && w->isEnabled()) {
            w->setEnabled(false);
            disabled.append(w);
        }
    QEventLoop loop;
    loop_ = &loop;
    show();
    raise();
    activateWindow();
    // Making the first row current also selects it, so Space and D have a row to act on at once.
    if (model_->rowCount() > 0)
        list_->setCurrentIndex(model_->index(0, 0));
    list_->setFocus();
    timer1_.start();
    withdrawnPoll_.start();
    // The request may have been withdrawn already, for instance while the failure report was up.
    // Then the wait is skipped and the outcome stays Closed.
    if (!request->isWithdrawn())
        loop.exec();
    // The loop is a local object, so the pointer must not outlive this call. From here on
    // waiting() is false and a close or Escape takes the ordinary path.
    loop_ = nullptr;
    timer1_.stop();
    withdrawnPoll_.stop();
    hide();
    for (const QPointer<QWidget>& w : disabled)
        if (w)
            w->setEnabled(true);

    const QList<ServerPreviewRow>& rows = model_->rows();
    // The selection is filled for every outcome, Cancel included, so a caller has to look at the
    // return value or at cancelled first. The Delete marks count only after Download.
    answer.selection = ServerPreviewSkipList(rows);
    if (outcome_ == Outcome::Download)
        AddPreviewDeletions(rows, answer.deleteList);
    answer.cancelled = outcome_ == Outcome::Cancel;
    request_.reset();
    return !answer.cancelled;
}

// Quitting does not jump out of the loop: ShowServerPreview goes on only after the current event
// handler has returned. The outcome is therefore stored here and evaluated there. Without a loop
// this only hides the window.
void ServerPreviewWindow::finish(Outcome outcome)
{
    outcome_ = outcome;
    if (loop_)
        loop_->quit();
    hide();
}

void ServerPreviewWindow::downloadClicked()
{
    finish(Outcome::Download);
}

void ServerPreviewWindow::cancelClicked()
{
    finish(Outcome::Cancel);
}

void ServerPreviewWindow::closeEvent(QCloseEvent* event)
{
    // By the frame: the marks count, no deletion, the mailbox is not skipped.
    if (loop_)
        finish(Outcome::Closed);
    event->accept();
}

// Escape arrives here and not in closeEvent. QDialog::reject alone would hide the window but leave
// the nested loop running, with the other windows still disabled.
void ServerPreviewWindow::reject()
{
    if (loop_)
        finish(Outcome::Closed);
    else
        QDialog::reject();
}

// Picks the one row the toggles act on, even when several are selected. The current row wins if it
// is selected: with rows 2 and 5 selected and 5 current, the result is 5. If the current row was
// deselected, the first row of the selection is taken; with no selection the result is -1.
int ServerPreviewWindow::selectedRow() const
{
    const QModelIndex current = list_->currentIndex();
    if (current.isValid() && list_->selectionModel()->isRowSelected(current.row(), QModelIndex()))
        return current.row();
    const QModelIndexList rows = list_->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

int ServerPreviewWindow::singleSelectedRow() const
{
    const QModelIndexList rows = list_->selectionModel()->selectedRows();
    return rows.size() == 1 ? rows.first().row() : -1;
}

void ServerPreviewWindow::toggleDownloadSelected()
{
    model_->toggleDownload(selectedRow());
}

void ServerPreviewWindow::toggleDeleteSelected()
{
    model_->toggleDelete(selectedRow());
}

void ServerPreviewWindow::invertDownload()
{
    model_->invertDownload();
}

void ServerPreviewWindow::invertDelete()
{
    model_->invertDelete();
}

// Acts only on exactly one selected row, since a rule is made for one sender, and does nothing
// while no newSenderRule is bound.
void ServerPreviewWindow::filterSelected()
{
    const int row = singleSelectedRow();
    if (row < 0 || !newSenderRule)
        return;
    // The From text without the blank that begins it, as a bare address.
    const QByteArray from = model_->rows()[row].from.mid(1);
    newSenderRule(QString::fromLatin1(ExtractMailAddress(from)));
}

void ServerPreviewWindow::replySelected()
{
    const int row = singleSelectedRow();
    if (row < 0 || !replyTo)
        return;
    // Unlike Filter, the reply keeps the whole From text, display name included, and drops just
    // its first character. From is decoded as Latin-1, but the subject as UTF-8.
    const ServerPreviewRow& r = model_->rows()[row];
    replyTo(QString::fromLatin1(r.from.mid(1)), QStringLiteral("Re: ") + QString::fromUtf8(r.subject));
}

void ServerPreviewWindow::keepAliveTick()
{
    if (request_ && isVisible())
        request_->requestKeepAlive();
}

// Runs before each preview, so widths the user dragged last only until the next one. The widths
// add up to 1045, which leaves 55 of the initial 1100 pixels for margins and a scroll bar. A
// column added to the model without a width here would get 0.
void ServerPreviewWindow::fitColumns()
{
    QHeaderView* header = list_->header();
    const int widths[ServerPreviewModel::ColumnCount] = {200, 240, 70, 55, 140, 150, 130, 60};
    for (int c = 0; c < ServerPreviewModel::ColumnCount; ++c)
        header->resizeSection(c, widths[c]);
}

bool ServerPreviewWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Marks toggle on release, and auto-repeated releases are ignored, so holding a key down
    // toggles once. Returning true keeps the event from the list.
    if (watched == list_ && event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space && !key->isAutoRepeat()) {
            toggleDownloadSelected();
            return true;
        }
        // Shift and the keypad flag are masked out, so d and D both work, while Ctrl+D or Alt+D is
        // left to others.
        if (key->key() == Qt::Key_D && !key->isAutoRepeat()
            && (key->modifiers() & ~Qt::ShiftModifier & ~Qt::KeypadModifier) == Qt::NoModifier) {
            toggleDeleteSelected();
            return true;
        }
    }
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        // Space only marks; it does not also change the selection.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space)
            return true;
    }
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            const QPoint pos = mouse->position().toPoint();
            const QModelIndex at = list_->indexAt(pos);
            // Widths are gathered in logical order, which matches the screen because the sections
            // cannot be moved. The negative scroll value shifts the columns left. With the widths
            // of fitColumns, x = 470 unscrolled lies in 440 to 510, the third column; scrolled by
            // 60 it means 530, in the fourth, 510 to 565.
            QList<int> widths;
            for (int c = 0; c < model_->columnCount(); ++c)
                widths.append(list_->header()->sectionSize(c));
            const int column = ListViewHitColumn(pos.x(), widths, -list_->horizontalScrollBar()->value());
            if (at.isValid() && column == ServerPreviewModel::DownloadColumn)
                model_->toggleDownload(at.row());
            else if (at.isValid() && column == ServerPreviewModel::DeleteColumn)
                model_->toggleDelete(at.row());
        }
    }
    // A click that toggled a mark still goes on to the list, so it also selects the row as usual.
    return QDialog::eventFilter(watched, event);
}

// ------------------------------------------------------------------------- in the program

QWidget* MakeServerPreviewWindow(Program& p)
{
    // The window has no parent, so the caller takes it over. Both callbacks hold the program by
    // reference, so it must outlive them, and they look up their target windows at each use.
    auto* window = new ServerPreviewWindow;
    window->newSenderRule = [&p](const QString& address) {
        auto* list = p.window<FilterListWindow>(QStringLiteral("Form15"));
        if (!list || !list->editor())
            return;
        FilterRuleEditorWindow* editor = list->editorWindow();
        if (editor)
            editor->refreshChoices();
        list->editor()->prepareSenderRule(address);
        list->show();
        list->raise();
        // The rule editor is raised after the list, so it ends up in front and active.
        if (editor) {
            editor->showFields();
            editor->show();
            editor->raise();
            editor->activateWindow();
        }
    };
    window->replyTo = [&p](const QString& recipient, const QString& subject) {
        if (EditorWindows* editors = FindEditorWindows(p))
            editors->OpenNewMailEditor(recipient, subject, QString());
    };
    return window;
}

bool ShowServerPreview(Program& p, const std::shared_ptr<ServerPreviewRequest>& request, ServerPreviewAnswer& answer)
{
    auto* window = p.window<ServerPreviewWindow>(QStringLiteral("emPrw"));
    // A missing window gives the same result as a preview in which nothing was skipped: an empty
    // selection and true, with deleteList untouched.
    if (!window) {
        answer.selection.clear();
        return true;
    }
    return window->ShowServerPreview(request, answer, p.settings.dateFormatIndex, p.prompt);
}

bool ShowPendingServerPreview(Program& p, ServerPreviewAnswer& answer)
{
    // The local shared pointer keeps the request alive for the whole preview, even if the pending
    // entry is replaced meanwhile.
    const std::shared_ptr<ServerPreviewRequest> request = p.app.pendingServerPreview.get();
    if (!request || request->isWithdrawn()) {
        answer.selection.clear();
        return true;
    }
    return ShowServerPreview(p, request, answer);
}

}  // namespace vexo
