#pragma once
// Long work of a command (importing mails, filtering a folder again) on a thread of its own while
// a modal dialog shows how far it is: a line of text, a progress bar and "Cancel", which asks the
// work to stop at its next step. The windows stay responsive; the call returns when the work has
// ended. Work that ends within a moment shows no dialog at all.

#include <QDialog>
#include <atomic>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vexo {

// What the work reports and what it watches; any thread.
struct WorkProgress {
    std::atomic<int> done{0};
    std::atomic<int> total{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{true};  // false while the work runs
    void report(int d, int t)
    {
        total = t;
        done = d;
    }
};

class WorkProgressDialog : public QDialog {
    Q_OBJECT
public:
    // `label` gives the line shown for a state of the work (done, total).
    WorkProgressDialog(QWidget* parent, const QString& title, std::function<QString(int done, int total)> label);

    // Runs `work` on its own thread and returns once it has ended. What `work` throws is thrown
    // again here. The dialog shows after `showAfterMs`.
    void run(const std::function<void(WorkProgress&)>& work, int showAfterMs = 300);

    // The state of the work under way (tests press Cancel through reject()).
    const WorkProgress& progress() const { return progress_; }
    QLabel* textLabel() const { return text_; }
    QProgressBar* bar() const { return bar_; }
    QPushButton* cancelButton() const { return cancel_; }

    // "Cancel", Esc and the window's close button ask the work to stop; the dialog stays until
    // the work has ended.
    void reject() override;
    // Asks the work to stop and blocks until it has ended (its thread is joined when run()
    // returns). For the logout and the close, which free what the work uses.
    void stopAndWait();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();

    std::function<QString(int, int)> label_;
    WorkProgress progress_;
    QLabel* text_;
    QProgressBar* bar_;
    QPushButton* cancel_;
};

}  // namespace vexo
