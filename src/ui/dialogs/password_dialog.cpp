#include "ui/dialogs/password_dialog.h"

#include "ui/texts/window_texts_ui.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vexo {

PasswordDialog::PasswordDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form6"));
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("Edit1"));
    edit_->setEchoMode(QLineEdit::Password);
    edit_->setMinimumWidth(260);
    remember_ = new QCheckBox(this);
    remember_->setObjectName(QStringLiteral("CheckBox1"));
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName(QStringLiteral("BitBtn1"));
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(remember_);
    buttons->addStretch();
    buttons->addWidget(ok_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edit_);
    layout->addLayout(buttons);
    ApplyWindowRows(this, TextGroup::Windows, {});
    ApplyWindowRows(this, TextGroup::PasswordForm, {});
}

void PasswordDialog::prepare(const QString& accountName)
{
    edit_->clear();
    remember_->setChecked(false);
    // The caption as the language gives it, with the account that asks.
    QString caption = windowTitle();
    if (!suffix_.isEmpty() && caption.endsWith(suffix_))
        caption.chop(suffix_.size());
    suffix_ = accountName.isEmpty() ? QString() : QStringLiteral(" - ") + accountName;
    setWindowTitle(caption + suffix_);
    edit_->setFocus();
}

}  // namespace vexo
