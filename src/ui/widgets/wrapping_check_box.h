#pragma once
// A check box whose text wraps to the width it is given, for the long option texts that would
// otherwise make their page as wide as one line of them.

#include <QCheckBox>

namespace vexo {

class WrappingCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit WrappingCheckBox(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    // The indicator's size and the gap to the text, as the style draws them.
    QSize indicatorSize() const;
    int textOffset() const;
    QRect textRect(int width) const;
};

}  // namespace vexo
