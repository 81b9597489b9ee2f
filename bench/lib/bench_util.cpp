#include "bench_util.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <sys/resource.h>

namespace vexo::bench {

long PeakMemoryKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

double ProcessCpuSeconds()
{
    rusage u{};
    if (getrusage(RUSAGE_SELF, &u) != 0)
        return 0;
    auto secs = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return secs(u.ru_utime) + secs(u.ru_stime);
}

void PrintFigure(const char* name, double value, const char* unit)
{
    std::printf("%s: %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

ScratchFolder::ScratchFolder(const QString& parent)
{
    QString base = parent.isEmpty() ? QDir::tempPath() : parent;
    path_ = base + QStringLiteral("/vexo-bench-") + QUuid::createUuid().toString(QUuid::Id128);
    QDir().mkpath(path_);
}

ScratchFolder::~ScratchFolder()
{
    if (!keep_)
        QDir(path_).removeRecursively();
}

}  // namespace vexo::bench
