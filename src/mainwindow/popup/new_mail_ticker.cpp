/*
 * Builds the pop-up's two text lines from a list passed in anew at each step, keeping only a
 * record offset and a character position between calls. Tick() divides the timer down, and Step()
 * draws the current state before it advances it. The layout function at the end is independent of
 * that state.
 */
#include "mainwindow/popup/new_mail_ticker.h"

#include <cstdlib>

namespace vexo {

namespace {

constexpr int kTicksPerStep = 9;
constexpr int kRotateFrom = 30;  // a single subject this long or longer rotates
const QString kSeparator = QStringLiteral(" -- ");

}  // namespace

QStringList PopupSubjects(const QList<QByteArray>& popupLines)
{
    QStringList subjects;
    for (qsizetype r = 0; r + 2 < popupLines.size(); r += 3)
        subjects << QString::fromUtf8(popupLines[r + 1]);
    return subjects;
}

void NewMailTicker::Restart()
{
    record_ = 0;
    charPos_ = 1;
    tickCount_ = 0;
}

bool NewMailTicker::Tick()
{
    if (++tickCount_ < kTicksPerStep)
        return false;
    tickCount_ = 0;
    return true;
}

std::optional<TickerView> NewMailTicker::Step(const QList<QByteArray>& popupLines)
{
    // Whole triples only.
    const int lines = int(popupLines.size() / 3 * 3);
    const int r = record_;
    // Holds for an empty list (0 >= -1) and after the last mail: two mails make 6 lines, and
    // record 6 wraps to 0 with nothing drawn for that step.
    if (r >= lines - 1) {
        record_ = 0;
        return std::nullopt;
    }
    const int triples = lines / 3;
    TickerView view;
    QString current = QString::fromUtf8(popupLines[r + 1]);
    if (triples == 1) {
        // 29 characters stand still, 30 rotate.
        if (current.size() >= kRotateFrom) {
            current += kSeparator;
        } else {
            charPos_ = 1;
            view.stopTimer = true;
        }
    } else {
        current += kSeparator;
    }
    // The other subjects follow in ring order: those after the current one, then those before it.
    QString rest;
    for (int i = r + 3; i + 2 < lines; i += 3)
        rest += QString::fromUtf8(popupLines[i + 1]) + kSeparator;
    for (int i = 0; i < r; i += 3)
        rest += QString::fromUtf8(popupLines[i + 1]) + kSeparator;
    view.fromLine = fromLabel_ + QString::fromUtf8(popupLines[r + 2]);
    // Clamped because the list may have changed since the last step and the subject may now be
    // shorter than the position.
    const int from = std::min<int>(charPos_ - 1, int(current.size()));
    view.tickerLine = current.mid(from) + rest + current.left(from);
    // "Hi -- " has 6 characters and so takes 6 steps before the next mail's turn.
    if (charPos_ < current.size()) {
        ++charPos_;
    } else {
        record_ = r + 3;
        charPos_ = 1;
    }
    return view;
}

PopupLayout NewMailPopupLayout(const QRect& available, int width, int fontHeight)
{
    PopupLayout layout;
    // The absolute value admits negative font heights: -11 gives 42.
    const int height = 2 * std::abs(fontHeight) + 20;
    // QRect's right() and bottom() are the last pixels inside, hence the + 1.
    layout.window = QRect(available.right() + 1 - width, available.bottom() + 1 - height, width, height);
    const int labelHeight = height / 2 - 6;
    layout.fromLabel = QRect(5, 3, width - 10, labelHeight);
    layout.tickerLabel = QRect(5, height / 2 + 3, width - 10, labelHeight);
    return layout;
}

}  // namespace vexo
