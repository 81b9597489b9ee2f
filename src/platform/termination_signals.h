#pragma once
// SIGTERM and SIGINT as a Qt signal: the handler only writes a byte to a socket pair, and the
// notifier on the other end emits terminationRequested() in the event loop, where the program
// closes its main window the ordinary way (so everything closing saves is saved).

#include <QObject>

class QSocketNotifier;

namespace vexo {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    bool installed() const { return notifier_ != nullptr; }

signals:
    void terminationRequested(int signal);

private:
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace vexo
