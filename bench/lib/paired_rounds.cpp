/*
 * Runs two timed steps side by side over several rounds and condenses their times into medians and
 * ratios. ComparePaired calls SettleDisk before each step and adds a round to PairedFigures only
 * when both times are non-negative, so the two lists stay equally long and one index means the
 * same round in both. Printing takes the ratio per round first and the median afterwards, so a
 * slow spell of the disk that hits both sides of a round weighs less.
 */
#include "paired_rounds.h"

#include "bench_util.h"

#include <QThread>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace vexo::bench {

int BenchRounds(int fallback)
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("VEXO_BENCH_ROUNDS", &ok);
    // An unset or non-numeric variable gives the fallback; a value of 1 still runs 3 rounds.
    return std::max(3, ok ? n : fallback);
}

void SettleDisk()
{
    ::sync();
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("VEXO_BENCH_SETTLE_MS", &ok);
    // 0 means no pause; a negative or unreadable value means 1000 ms.
    QThread::msleep(ulong(ok && ms >= 0 ? ms : 1000));
}

double Median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    // The list came by value, so sorting leaves the caller's order alone; 1, 2, 4, 10 gives (2 +
    // 4) / 2 = 3.
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

PairedFigures::PairedFigures(QByteArray name, QByteArray ours, QByteArray reference, QByteArray how)
    : name_(std::move(name)), oursName_(std::move(ours)), referenceName_(std::move(reference)), how_(std::move(how))
{
}

void PairedFigures::add(double ours, double reference)
{
    ours_.append(ours);
    reference_.append(reference);
}

QList<double> PairedFigures::ratios() const
{
    QList<double> out;
    for (qsizetype i = 0; i < ours_.size(); ++i)
        out.append(ours_[i] / std::max(1e-9, reference_[i]));
    // Sorting comes after the division, as the pairs are matched by index; print() takes min and
    // max from the two ends.
    std::sort(out.begin(), out.end());
    return out;
}

double PairedFigures::medianRatio() const
{
    return Median(ratios());
}

void PairedFigures::print() const
{
    auto side = [&](const QByteArray& label, QList<double> v) {
        if (v.isEmpty())
            return;
        std::sort(v.begin(), v.end());
        for (const auto& [what, value] : {std::pair<const char*, double>{"min", v.first()},
                                          {"median", Median(v)},
                                          {"max", v.last()}})
            PrintFigure((name_ + ": " + label + " " + what).constData(), value, "s");
    };
    std::printf("%s: %d paired rounds, %s\n", name_.constData(), rounds(), how_.constData());
    side(oursName_, ours_);
    side(referenceName_, reference_);
    const QList<double> r = ratios();
    // first() and last() need a non-empty list, so a comparison without a completed round stops
    // here.
    if (r.isEmpty()) {
        std::printf("%s: no round completed\n", name_.constData());
        return;
    }
    const QByteArray ratio = name_ + ": " + oursName_ + " / " + referenceName_;
    PrintFigure((ratio + " paired median").constData(), Median(r), "x");
    PrintFigure((ratio + " paired min").constData(), r.first(), "x");
    PrintFigure((ratio + " paired max").constData(), r.last(), "x");
}

PairedFigures ComparePaired(const QByteArray& name, const QByteArray& ours, const QByteArray& reference,
                            int rounds, const std::function<double()>& runOurs,
                            const std::function<double()>& runReference, const std::function<void()>& beforeRound)
{
    PairedFigures figures(name, ours, reference);
    for (int r = 0; r < rounds; ++r) {
        if (beforeRound)
            beforeRound();
        double a = -1, b = -1;
        SettleDisk();
        if (r % 2 == 0) {
            a = runOurs();
            SettleDisk();
            b = runReference();
        } else {
            b = runReference();
            SettleDisk();
            a = runOurs();
        }
        if (a >= 0 && b >= 0)
            figures.add(a, b);
        else
            std::printf("%s: round %d failed and is left out\n", name.constData(), r + 1);
    }
    return figures;
}

}  // namespace vexo::bench
