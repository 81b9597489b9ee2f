#include "ui/dialogs/tips_window.h"

#include "mainwindow/dialogs/tip_picker.h"
#include "ui/icons/image_strips.h"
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
    next_ = new QPushButton(this);
    next_->setObjectName(QStringLiteral("BitBtn2"));
    close_ = new QPushButton(this);
    close_->setObjectName(QStringLiteral("BitBtn1"));
    showAgain_ = new QCheckBox(this);
    showAgain_->setObjectName(QStringLiteral("CheckBox1"));
    showAgain_->setChecked(true);
    connect(next_, &QPushButton::clicked, this, &TipsWindow::nextTip);
    connect(close_, &QPushButton::clicked, this, &TipsWindow::closeWindow);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(showAgain_);
    buttons->addStretch();
    buttons->addWidget(next_);
    buttons->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(memo_);
    layout->addLayout(buttons);
    ApplyWindowRows(this, TextGroup::Windows, {});
    resize(460, 220);
}

void TipsWindow::nextTip()
{
    memo_->setPlainText(TakeRandomTip(tips_, random_));
}

void TipsWindow::closeWindow()
{
    if (onClose)
        onClose(showAgain_->isChecked());
    accept();
}

}  // namespace vexo
