#include "ui/options/password_progress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

namespace vexo {

namespace {

// While the worker re-keys the store, no window may close: closing the main window ends the
// login and frees the store the worker writes. The close is refused, not queued. The progress
// window's own Escape closes it the same way, so it is refused too.
class CloseRefusal : public QObject {
public:
    CloseRefusal() { qApp->installEventFilter(this); }
    ~CloseRefusal() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close && watched->isWidgetType()) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

PasswordChangeResult RunPasswordChangeWithProgress(QWidget* parent, ProgramPasswordChange& change)
{
    if (!change.Prepare())
        return change.result();
    constexpr int kSteps = 1000;
    QProgressDialog progress(QStringLiteral("Re-keying the mail database…"), QString(), 0, kSteps, parent);
    progress.setObjectName(QStringLiteral("PasswordProgress"));
    progress.setWindowTitle(QStringLiteral("Vexo-Mail"));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setCancelButton(nullptr);
    // A small store is done before the window would appear.
    progress.setMinimumDuration(400);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumWidth(360);
    progress.setValue(0);

    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, &progress,
                     [&] { progress.setValue(int(change.progress() * (kSteps - 1))); });
    {
        CloseRefusal refusal;
        bool done = false;
        QThread* worker = QThread::create([&change] { change.RekeyStore(); });
        QObject::connect(worker, &QThread::finished, &poll, [&done] { done = true; });
        poll.start();
        worker->start();
        // The windows keep painting and the timers run meanwhile; the user's input waits until
        // the store is done. (Events are processed here rather than in a nested event loop,
        // which would return at once once the program has been asked to quit.)
        while (!done)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
        worker->wait();
        delete worker;
    }
    poll.stop();
    progress.setValue(kSteps);
    progress.close();
    return change.Finish();
}

}  // namespace vexo
