#pragma once
// Fair comparisons of two sides (ours and a reference: a tool, a plain copy, a bare write). Each
// comparison runs in rounds; the order of the two sides alternates from round to round; the disk
// settles (a sync of every file system and a pause) before every timed step, so no step pays for
// what the one before it left in the page cache; and each side is printed with its min, median
// and max, and the pair of one round as a ratio, of which the median is printed.

#include <QByteArray>
#include <QList>

#include <functional>

namespace vexo::bench {

// Rounds of a comparison: VEXO_BENCH_ROUNDS, else `fallback`; never fewer than 3.
int BenchRounds(int fallback = 3);

// sync() of every file system, then a pause of VEXO_BENCH_SETTLE_MS milliseconds (default 1000).
void SettleDisk();

double Median(QList<double> values);

// The figures of one comparison: per round one time of ours and one of the reference.
class PairedFigures {
public:
    // `how` says how the rounds were run (printed with the figures).
    PairedFigures(QByteArray name, QByteArray ours, QByteArray reference,
                  QByteArray how = "the order alternating, the disk settled before each step");
    void add(double ours, double reference);
    int rounds() const { return int(ours_.size()); }
    // "<name>: <side> min|median|max: t s" for both sides, then the paired ratios (ours over the
    // reference): their median, and their min and max.
    void print() const;
    double medianRatio() const;

private:
    QList<double> ratios() const;  // sorted
    QByteArray name_, oursName_, referenceName_, how_;
    QList<double> ours_, reference_;
};

// Runs `rounds` rounds of the two steps, each timed by the step itself (seconds it returns; a
// negative time marks a failed step, and its round is left out). Odd rounds run ours first, even
// rounds the reference first; the disk settles before every step. `beforeRound` (untimed) runs
// first in every round.
PairedFigures ComparePaired(const QByteArray& name, const QByteArray& ours, const QByteArray& reference,
                            int rounds, const std::function<double()>& runOurs,
                            const std::function<double()>& runReference,
                            const std::function<void()>& beforeRound = {});

}  // namespace vexo::bench
