// A second copy of the program without any window: runs the single-instance test with its own
// arguments against the data root of VEXO_MAIL_HOME and prints what came of it.
#include "core/login/paths.h"
#include "platform/single_instance.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments();
    arguments.removeFirst();
    vexo::SingleInstance instance(vexo::ResolveDataRoot(QString()));
    const char* names[] = {"FirstCopy", "HandedOver", "NotDelivered", "AlreadyRunning", "Failed"};
    const auto outcome = instance.start(arguments);
    std::printf("%s\n", names[int(outcome)]);
    std::fflush(stdout);
    return int(outcome);
}
