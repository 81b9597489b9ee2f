/*
 * Turns the login's mail store and accounts into label and number rows and shows them in a
 * read-only list that does not block the main window. The menu action leads to showStatistics,
 * which has fill build the rows anew before the window appears. A handler chained into the login
 * hook empties the list when the login's data goes.
 */
#include "ui/mainwindow/statistics_window.h"

#include "core/base/daynumber.h"
#include "core/login/user_data.h"
#include "ui/common/dialog_parts.h"
#include "ui/icons/image_strips.h"
#include "ui/mainwindow/main_window.h"
#include "ui/startup/program.h"

#include <QAction>
#include <QPointer>

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vexo {

StatisticsWindow::StatisticsWindow(Program& program, QWidget* parent) : QDialog(parent), program_(program)
{
    setObjectName(QStringLiteral("Form16"));
    setWindowTitle(QStringLiteral("Stats"));
    setWindowIcon(StripIcon(ImageStrip::ImageList3, 19));
    setSizeGripEnabled(true);
    list_ = NamedControl<QTreeWidget>(this, "ListView1");
    list_->setColumnCount(2);
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    list_->setUniformRowHeights(true);
    list_->setAlternatingRowColors(true);
    list_->setAllColumnsShowFocus(true);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setColumnWidth(0, 300);
    list_->setColumnWidth(1, 200);
    list_->header()->setStretchLastSection(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    resize(540, 360);
}

void StatisticsWindow::fill(double now)
{
    // Cleared before the login check, so a call without a login leaves an empty list, not the rows
    // of the last one.
    list_->clear();
    UserData* data = program_.data.get();
    if (!data || !data->mailStore || !data->accounts)
        return;
    const QList<StatisticsRow> rows = BuildStatisticsReport(program_.app, *data->mailStore, *data->accounts, now);
    QList<QTreeWidgetItem*> items;
    for (const StatisticsRow& row : rows) {
        auto* item = new QTreeWidgetItem({row.label, QString::number(row.value)});
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        items.append(item);
    }
    // The items are made without a parent; this call hands them to the tree, which deletes them on
    // clear().
    list_->addTopLevelItems(items);
}

void StatisticsWindow::showStatistics()
{
    fill(NowDayNumber());
    show();
    raise();
    activateWindow();
}

void StatisticsWindow::releaseLogin()
{
    list_->clear();
    hide();
}

void ConnectStatisticsWindow(Program& program, StatisticsWindow* statistics)
{
    if (MainWindow* main = program.mainWindow())
        if (QAction* a = main->action(QStringLiteral("Stats1")))
            QObject::connect(a, &QAction::triggered, statistics, &StatisticsWindow::showStatistics);
    // The hook can outlive the window; QPointer turns null once the window is destroyed.
    QPointer<StatisticsWindow> window(statistics);
    // The capture copies the earlier handler before the assignment replaces it, so handlers
    // connected before this one still run, and run first.
    program.hooks.loginDataBound = [before = program.hooks.loginDataBound, window](bool open) {
        if (before)
            before(open);
        if (!open && window)
            window->releaseLogin();
    };
}

}  // namespace vexo
