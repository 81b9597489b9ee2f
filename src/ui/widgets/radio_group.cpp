/*
 * Builds a column of radio buttons whose id in an exclusive QButtonGroup is the item index.
 * Selection, texts and lookup all go through the group by that id, so setItems must number the
 * buttons from 0 in list order.
 */
#include "ui/widgets/radio_group.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

namespace vexo {

RadioGroupBox::RadioGroupBox(QWidget* parent)
    : QGroupBox(parent), group_(new QButtonGroup(this)), layout_(new QVBoxLayout(this))
{
    group_->setExclusive(true);
    // Going from item 0 to item 2 toggles both buttons; only the one turned on is reported, so
    // listeners get a single signal with 2. Clearing the selection reports nothing.
    connect(group_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            emit itemIndexChanged(id);
    });
}

QStringList RadioGroupBox::items() const
{
    QStringList out;
    for (QAbstractButton* b : group_->buttons())
        out.append(b->text());
    return out;
}

void RadioGroupBox::setItems(const QStringList& items)
{
    // buttons() returns a separate list, so removing buttons does not disturb the loop. Deleting a
    // button also takes it out of the layout.
    for (QAbstractButton* b : group_->buttons()) {
        group_->removeButton(b);
        delete b;
    }
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        b->setObjectName(QStringLiteral("item%1").arg(i));
        group_->addButton(b, i);
        layout_->addWidget(b);
    }
}

void RadioGroupBox::setItemText(int index, const QString& text)
{
    if (QAbstractButton* b = group_->button(index))
        b->setText(text);
}

int RadioGroupBox::count() const
{
    return int(group_->buttons().size());
}

int RadioGroupBox::itemIndex() const
{
    return group_->checkedId();
}

void RadioGroupBox::setItemIndex(int index)
{
    if (QAbstractButton* b = group_->button(index)) {
        b->setChecked(true);
        return;
    }
    // An index without a button, such as -1, clears the selection. An exclusive group refuses to
    // uncheck its checked button, so exclusivity is lifted for that one call.
    if (QAbstractButton* checked = group_->checkedButton()) {
        group_->setExclusive(false);
        checked->setChecked(false);
        group_->setExclusive(true);
    }
}

QRadioButton* RadioGroupBox::button(int index) const
{
    return qobject_cast<QRadioButton*>(group_->button(index));
}

}  // namespace vexo
