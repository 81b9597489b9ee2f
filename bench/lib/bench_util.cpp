/*
 * Reads this process's memory and CPU figures from the kernel, prints figures in one line format
 * and makes the scratch folder. The two memory readings share one parser of /proc/self/status; a
 * figure that cannot be read comes back as 0. Each printed figure is flushed at once.
 */
#include "bench_util.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <sys/resource.h>

namespace vexo::bench {

namespace {

// A "Vm...:" figure of /proc/self/status in KiB, 0 when unknown.
long StatusKiB(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray name(field);
    for (const QByteArray& line : f.readAll().split('\n')) {
        // A line "VmRSS:  2048 kB" loses its name and outer blanks, then its first word gives
        // 2048.
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

}  // namespace

long PeakMemoryKiB()
{
    return StatusKiB("VmHWM:");
}

long CurrentMemoryKiB()
{
    return StatusKiB("VmRSS:");
}

void ResetPeakMemory()
{
    // Writing 5 here resets the kernel's peak figure; if the file cannot be opened, the old peak
    // stays.
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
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
