#pragma once
// Small pieces every dialog is built of: a control made with its objectName, and the row of
// buttons at a dialog's foot.

#include <QHBoxLayout>
#include <QPushButton>
#include <QString>
#include <initializer_list>

namespace vexo {

// A control of type W, child of `parent`, named `name` (the objectName the window-text table
// and the tests find it by).
template <class W> W* NamedControl(QWidget* parent, const char* name)
{
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// A push button with a name and, where no language line sets it, its own text.
inline QPushButton* NamedButton(QWidget* parent, const char* name, const QString& text = QString())
{
    auto* b = NamedControl<QPushButton>(parent, name);
    b->setText(text);
    return b;
}

// A dialog's foot: `left` at the left edge, `right` at the right edge.
inline QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> left, std::initializer_list<QWidget*> right)
{
    auto* row = new QHBoxLayout;
    for (QWidget* w : left)
        row->addWidget(w);
    row->addStretch();
    for (QWidget* w : right)
        row->addWidget(w);
    return row;
}

}  // namespace vexo
