#pragma once
// The text of the new-mail pop-up `TMInfo`: the sender line and the subject line that scrolls as
// a ticker, from NewMailPopupList (triples of lines: To, subject UTF-8, From). The pop-up's
// 20 ms timer calls Tick(); every 9th tick makes one step (every 180 ms). The list is read as
// whole triples only: a triple still being added is not looked at.
//
// And the pop-up's layout: its size from the font and its place in the screen's work area.

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>
#include <optional>

namespace vexo {

struct TickerView {
    QString fromLine;    // `Label4`: language line 620 + the sender
    QString tickerLine;  // `Label3`
    bool stopTimer = false;  // one short subject stands still: the timer goes off
};

class NewMailTicker {
public:
    // `fromLabel`: language line 620 ("From: ").
    explicit NewMailTicker(QString fromLabel = QString()) : fromLabel_(std::move(fromLabel)) {}
    void setFromLabel(const QString& label) { fromLabel_ = label; }

    // A 20 ms tick: true on every 9th tick since the last step, when Step() is due.
    bool Tick();
    // One step of the ticker; nothing when the text is not drawn (an empty list, or the wrap from
    // the last mail back to the first).
    std::optional<TickerView> Step(const QList<QByteArray>& popupLines);
    // `ShowNewMailNotifier`: the first mail, its subject from the start.
    void Restart();
    // `CloseNewMailNotifier`.
    void Reset() { record_ = 0; }

    int record() const { return record_; }      // TickerRecord: line of the triple shown (0, 3, ...)
    int charPos() const { return charPos_; }    // TickerCharPos: 1-based
    int tickCount() const { return tickCount_; }

private:
    QString fromLabel_;
    int record_ = 0;
    int charPos_ = 1;
    int tickCount_ = 0;
};

// The subjects of a pop-up list as decoded text (whole triples only), for tests and the look.
QStringList PopupSubjects(const QList<QByteArray>& popupLines);

struct PopupLayout {
    QRect window;       // the window's frame in screen coordinates
    QRect fromLabel;    // Label4, in the panel
    QRect tickerLabel;  // Label3, in the panel
};

// The window is `width` wide and 2 x `fontHeight` + 20 high, in the bottom-right corner of the
// work area `available` (its right and bottom edges, wherever the work area starts). `Label4`
// lies at the top (3), `Label3` below the middle; both are (height / 2 - 6) high and the
// panel's width - 10 wide, 5 from the left.
PopupLayout NewMailPopupLayout(const QRect& available, int width, int fontHeight);

}  // namespace vexo
