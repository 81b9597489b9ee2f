#pragma once
// `TForm16`, the statistics window: the report `ListView1` of two columns (label 300 pixels,
// value 200 pixels), read-only, whole rows selected; filled by Help › Statistics
// (`Stats1Click`) from the login's mail index and accounts, and shown, not modal.

#include "mainwindow/statistics/mail_statistics.h"

#include <QDialog>

class QTreeWidget;

namespace vexo {

class Program;

class StatisticsWindow : public QDialog {
    Q_OBJECT
public:
    explicit StatisticsWindow(Program& program, QWidget* parent = nullptr);

    // `Stats1Click`: the report built anew (today as `now`) and the window shown.
    void showStatistics();
    // The report of the login's data; no rows between logins.
    void fill(double now);
    // Empties the report and hides the window (the logout).
    void releaseLogin();

    QTreeWidget* report() const { return list_; }

private:
    Program& program_;
    QTreeWidget* list_;
};

// Connects Help › Statistics, and the release at logout and close.
void ConnectStatisticsWindow(Program& program, StatisticsWindow* statistics);

}  // namespace vexo
