/*
 * Runs one piece of work on a thread while the calling thread stays in a local event loop, so
 * run() blocks its caller but the windows keep reacting. The threads meet in progress_: the work
 * writes done and total, a 100 ms timer reads them, and a cancel only sets stop, which the work
 * must check itself. The dialog is hidden by run() at the end, not by the user.
 */
#include "ui/dialogs/work_progress_dialog.h"

#include "ui/common/dialog_parts.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <exception>
#include <thread>

namespace vexo {

WorkProgressDialog::WorkProgressDialog(QWidget* parent, const QString& title,
                                       std::function<QString(int done, int total)> label)
    : QDialog(parent), label_(std::move(label))
{
    setWindowTitle(title);
    setWindowModality(Qt::ApplicationModal);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    text_ = NamedControl<QLabel>(this, "ProgressText");
    text_->setTextFormat(Qt::PlainText);
    text_->setMinimumWidth(fontMetrics().averageCharWidth() * 48);
    bar_ = NamedControl<QProgressBar>(this, "ProgressBar");
    cancel_ = NamedButton(this, "CancelButton", QStringLiteral("Cancel"));
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &WorkProgressDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addWidget(bar_);
    layout->addLayout(ButtonRow({}, {cancel_}));
}

void WorkProgressDialog::refresh()
{
    const int total = progress_.total.load();
    const int done = progress_.done.load();
    if (total > 0) {
        bar_->setRange(0, total);
        // total and done are read one after the other while the work writes them, so done may run
        // ahead; 12 of 10 shows as 10.
        bar_->setValue(std::min(done, total));
    } else {
        bar_->setRange(0, 0);  // not known yet: the bar runs to and fro
    }
    if (!progress_.stop.load())
        text_->setText(label_(done, total));
}

void WorkProgressDialog::reject()
{
    // exchange() returns the old value, so a second Cancel or Esc does nothing. QDialog::reject()
    // is not called, as it would hide the dialog while the work still runs.
    if (progress_.stop.exchange(true))
        return;
    cancel_->setEnabled(false);
    text_->setText(QStringLiteral("Stopping..."));
}

void WorkProgressDialog::stopAndWait()
{
    // No events are handled during this wait, so the work must not itself wait for the calling
    // thread.
    progress_.stop = true;
    while (!progress_.ended.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void WorkProgressDialog::closeEvent(QCloseEvent* event)
{
    event->ignore();
    reject();
}

void WorkProgressDialog::run(const std::function<void(WorkProgress&)>& work, int showAfterMs)
{
    progress_.done = 0;
    progress_.total = 0;
    progress_.stop = false;
    progress_.ended = false;
    cancel_->setEnabled(true);
    refresh();

    QEventLoop loop;
    std::atomic<bool> finished{false};
    std::exception_ptr failure;
    QTimer poll;
    poll.setInterval(100);
    connect(&poll, &QTimer::timeout, this, &WorkProgressDialog::refresh);
    QTimer showTimer;
    showTimer.setSingleShot(true);
    connect(&showTimer, &QTimer::timeout, this, [this, &finished] {
        if (finished.load())
            return;
        adjustSize();
        show();
        raise();
        activateWindow();
    });
    std::thread worker([&] {
        try {
            work(progress_);
        } catch (...) {
            // An exception leaving a std::thread would end the program, so it is carried over and
            // thrown again after join().
            failure = std::current_exception();
        }
        finished = true;
        progress_.ended = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    poll.start();
    showTimer.start(std::max(0, showAfterMs));
    // If the work ends between this test and exec(), its queued quit is still pending and stops
    // the loop at once.
    if (!finished.load())
        loop.exec();
    worker.join();
    poll.stop();
    showTimer.stop();
    hide();
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace vexo
