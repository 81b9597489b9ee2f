#pragma once
// `TForm17`, the send report: one panel per mail being sent (a title, an info line, a status
// line and a progress bar), stacked at the top of a scroll area. A panel is a slot of
// `SendReportSlots`; a hidden panel is a free slot that the next NewPanel takes again. The window
// closes itself 1.5 seconds after its last panel was hidden, unless a new panel came meanwhile.
//
// Texts from mail and servers are shown as plain text. Only the GUI thread calls these methods;
// the send threads reach them through SendController's queued calls.

#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>

class QFrame;
class QLabel;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;

namespace vexo {

class SendReportWindow : public QWidget {
    Q_OBJECT
public:
    // The height of one panel (a panel whose wrapped texts need more grows).
    static constexpr int kPanelHeight = 80;
    static constexpr int kWindowWidth = 460;

    explicit SendReportWindow(QWidget* parent = nullptr);

    // `TForm17.NewPanel`: the title (UTF-8), the info line (8-bit) and the status line (UTF-8) in
    // the first free slot (a new one when none is free); the progress bar at 0 of 0. Shows the
    // window (at the screen's top left corner when it was not shown) and returns the slot.
    int NewPanel(const QByteArray& title, const QByteArray& info, const QByteArray& status);
    void setPanelTexts(int slot, const QByteArray& title, const QByteArray& info, const QByteArray& status);
    // Maximum 0 shows a busy bar; a position beyond the maximum shows a full one.
    void setProgress(int slot, qint64 position, qint64 maximum);
    // Frees the slot (its panel is hidden).
    void hidePanel(int slot);
    // Starts the close timer when no panel is shown.
    void CloseSendReportWhenIdle();

    int slotCount() const { return int(SendReportSlots.size()); }
    bool panelShown(int slot) const;
    int shownPanelCount() const;
    // The controls of a slot (null for a slot that does not exist).
    QFrame* panel(int slot) const { return control(slot, &SendReportSlot::box); }
    QLabel* titleLabel(int slot) const { return control(slot, &SendReportSlot::title); }
    QLabel* infoLabel(int slot) const { return control(slot, &SendReportSlot::info); }
    QLabel* statusLabel(int slot) const { return control(slot, &SendReportSlot::status); }
    QProgressBar* progressBar(int slot) const { return control(slot, &SendReportSlot::progress); }
    QTimer* closeTimer() { return &closeTimer_; }

private:
    struct SendReportSlot {
        QFrame* box = nullptr;
        QLabel* title = nullptr;
        QLabel* status = nullptr;
        QLabel* info = nullptr;
        QProgressBar* progress = nullptr;
        qint64 maximum = 0;
    };
    SendReportSlot makeSlot(int index);
    const SendReportSlot* slotAt(int slot) const
    {
        return slot >= 0 && slot < SendReportSlots.size() ? &SendReportSlots[slot] : nullptr;
    }
    template <class T> T* control(int slot, T* SendReportSlot::*member) const
    {
        const SendReportSlot* s = slotAt(slot);
        return s ? s->*member : nullptr;
    }
    // The window's height follows the panels shown (at most the screen's height).
    void fitHeight();

    QList<SendReportSlot> SendReportSlots;
    QScrollArea* scroll_ = nullptr;
    QWidget* panels_ = nullptr;
    QVBoxLayout* panelLayout_ = nullptr;
    QTimer closeTimer_;
};

}  // namespace vexo
