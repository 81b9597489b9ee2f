/*
 * Shows one tip at a time in a read-only text box, beginning with a fixed welcome line. Each press
 * of the next button draws from the caller's list with the window's own random generator; the list
 * is held by reference and must outlive the window. The close button first reports the check box
 * to onClose and then accepts the dialog.
 */
#include "ui/dialogs/tips_window.h"

#include "mainwindow/dialogs/tip_picker.h"
#include "ui/common/dialog_parts.h"
#include "ui/texts/window_texts_ui.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vexo {

TipsWindow::TipsWindow(QStringList& tips, QWidget* parent)
    : QDialog(parent), tips_(tips), random_(QRandomGenerator::securelySeeded())
{
    setObjectName(QStringLiteral("Form21"));
    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName(QStringLiteral("Memo1"));
    memo_->setReadOnly(true);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_->setPlainText(QStringLiteral("Welcome to Vexo-Mail!"));
    next_ = NamedButton(this, "BitBtn2");
    close_ = NamedButton(this, "BitBtn1");
    showAgain_ = NamedControl<QCheckBox>(this, "CheckBox1");
    showAgain_->setChecked(true);
    connect(next_, &QPushButton::clicked, this, &TipsWindow::nextTip);
    connect(close_, &QPushButton::clicked, this, &TipsWindow::closeWindow);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(memo_);
    layout->addLayout(ButtonRow({showAgain_}, {next_, close_}));
    ApplyWindowRows(this, TextGroup::Windows, {});
    resize(460, 220);
}

void TipsWindow::nextTip()
{
    memo_->setPlainText(TakeRandomTip(tips_, random_));
}

void TipsWindow::closeWindow()
{
    // onClose may be left empty; when set, it runs before accept() ends the dialog.
    if (onClose)
        onClose(showAgain_->isChecked());
    accept();
}

}  // namespace vexo
