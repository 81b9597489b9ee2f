#pragma once
// `TTextPanel`: a framed panel that scrolls its lines upwards without end, `StepSize` pixels per
// tick of its own timer (`Interval` ms), the list repeating. The stepping is TextPanelScroll
// (mainwindow/text/text_panel_scroll.h); this widget paints it.

#include "mainwindow/text/text_panel_scroll.h"

#include <QFrame>
#include <QStringList>
#include <QTimer>

namespace vexo {

class TextPanel : public QFrame {
    Q_OBJECT
public:
    explicit TextPanel(QWidget* parent = nullptr);

    QFont textFont() const { return textFont_; }
    void setTextFont(const QFont& font);
    QStringList items() const { return items_; }
    void setItems(const QStringList& items);
    int interval() const { return timer_.interval(); }
    void setInterval(int ms) { timer_.setInterval(ms); }
    int stepSize() const { return stepSize_; }
    void setStepSize(int pixels) { stepSize_ = pixels; }
    bool enableTimer() const { return enableTimer_; }
    void setEnableTimer(bool on);
    Qt::Alignment textAlignment() const { return alignment_; }
    void setTextAlignment(Qt::Alignment alignment);

    const TextPanelScroll& scroll() const { return scroll_; }
    int lineHeight() const;
    // One timer step (nothing while the panel is hidden).
    void step();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QFont textFont_;
    QStringList items_;
    int stepSize_ = 1;
    bool enableTimer_ = true;
    Qt::Alignment alignment_ = Qt::AlignLeft;
    TextPanelScroll scroll_;
    QTimer timer_;
};

}  // namespace vexo
