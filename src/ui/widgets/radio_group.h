#pragma once
// A group box with a titled column of radio buttons chosen by index: the radio groups of the
// windows (date format, backup type, calendar view, language). Its items can be set as a list,
// so the language texts can refill it like a combo box.

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;
class QVBoxLayout;

namespace vexo {

class RadioGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit RadioGroupBox(QWidget* parent = nullptr);

    QStringList items() const;
    // Replaces every item; the selection is cleared (-1).
    void setItems(const QStringList& items);
    // Replaces the text of item `index` in place; nothing for an index outside the list.
    void setItemText(int index, const QString& text);
    int count() const;

    // The selected item, -1 when none is.
    int itemIndex() const;
    void setItemIndex(int index);
    QRadioButton* button(int index) const;

signals:
    void itemIndexChanged(int index);

private:
    QButtonGroup* group_;
    QVBoxLayout* layout_;
};

}  // namespace vexo
