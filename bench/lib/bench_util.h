#pragma once
#include <QElapsedTimer>
#include <QString>
#include <cstdio>

namespace vexo::bench {

// Peak resident memory of this process in KiB (VmHWM), 0 when unknown.
long PeakMemoryKiB();
// Resident memory of this process now, in KiB (VmRSS), 0 when unknown.
long CurrentMemoryKiB();
// Sets the peak figure back to the current resident memory (Linux 4.0 and later).
void ResetPeakMemory();

// User and system CPU time of this process so far, all its threads, in seconds.
double ProcessCpuSeconds();

// Prints one figure line: "name: value unit".
void PrintFigure(const char* name, double value, const char* unit);

// A fresh folder under $TMPDIR (or the given parent) that is removed when the object goes.
class ScratchFolder {
public:
    explicit ScratchFolder(const QString& parent = QString());
    ~ScratchFolder();
    QString path() const { return path_; }
    void keep() { keep_ = true; }
private:
    QString path_;
    bool keep_ = false;
};

}  // namespace vexo::bench
