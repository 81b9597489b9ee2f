#include "ui/options/password_progress.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

namespace vexo {

PasswordChangeResult RunPasswordChangeWithProgress(QWidget* parent, ProgramPasswordChange& change)
{
    if (!change.Prepare())
        return change.result();
    constexpr int kSteps = 1000;
    QProgressDialog progress(QStringLiteral("Re-keying the mail database…"), QString(), 0, kSteps, parent);
    progress.setWindowTitle(QStringLiteral("Vexo-Mail"));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setCancelButton(nullptr);
    // A small store is done before the window would appear.
    progress.setMinimumDuration(400);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setValue(0);

    QEventLoop loop;
    QThread* worker = QThread::create([&change] { change.RekeyStore(); });
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, &progress,
                     [&] { progress.setValue(int(change.progress() * (kSteps - 1))); });
    poll.start();
    worker->start();
    // The window and every other one stay responsive meanwhile; the progress window keeps the
    // user's input from the rest of the program.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker->wait();
    delete worker;
    poll.stop();
    progress.setValue(kSteps);
    progress.close();
    return change.Finish();
}

}  // namespace vexo
