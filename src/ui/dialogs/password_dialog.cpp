/*
 * Asks for one account's password. The same dialog can be used for several accounts: prepare
 * resets it before each run, and the caller reads the result from the widgets.
 */
#include "ui/dialogs/password_dialog.h"

#include "ui/common/dialog_parts.h"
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
    ok_ = NamedButton(this, "BitBtn1", QStringLiteral("OK"));
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edit_);
    layout->addLayout(ButtonRow({remember_}, {ok_}));
    ApplyWindowRows(this, TextGroup::Windows, {});
    ApplyWindowRows(this, TextGroup::PasswordForm, {});
}

void PasswordDialog::prepare(const QString& accountName)
{
    // Neither the last password nor its "remember" choice may carry over to another account.
    edit_->clear();
    remember_->setChecked(false);
    // The caption as the language gives it, with the account that asks.
    QString caption = windowTitle();
    // Removes the previous account first, or the names would pile up: "Password - Work" is cut to
    // "Password" and then becomes "Password - Home". The endsWith test spares a caption that was
    // replaced in the meantime.
    if (!suffix_.isEmpty() && caption.endsWith(suffix_))
        caption.chop(suffix_.size());
    suffix_ = accountName.isEmpty() ? QString() : QStringLiteral(" - ") + accountName;
    setWindowTitle(caption + suffix_);
    edit_->setFocus();
}

}  // namespace vexo
