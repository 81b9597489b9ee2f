/*
 * Edits one folder's settings and stores them. The widgets hold the state: callers fill them
 * through the accessors, input() copies them into a plain record, and save() has
 * BuildFolderFromDialog check that record before the store writes it. A refusal or a failed write
 * keeps the dialog open with its input intact. setStore must have supplied a store and a lock
 * before save() can succeed.
 */
#include "ui/dialogs/folder_dialog.h"

#include "core/state/locks.h"
#include "core/state/user_prompt.h"
#include "ui/common/dialog_parts.h"
#include "ui/texts/window_texts_ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace vexo {

FolderDialog::FolderDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form7"));
    auto* nameLabel = NamedControl<QLabel>(this, "Label1");
    name_ = NamedControl<QLineEdit>(this, "Edit1");
    auto* parentLabel = NamedControl<QLabel>(this, "Label2");
    parent_ = NamedControl<QComboBox>(this, "ComboBox1");
    parent_->setEditable(true);
    noMessage_ = NamedControl<QCheckBox>(this, "CheckBox1");
    delete_ = NamedControl<QCheckBox>(this, "CheckBox2");
    deleteDays_ = NamedControl<QLineEdit>(this, "Edit2");
    move_ = NamedControl<QCheckBox>(this, "CheckBox3");
    moveDays_ = NamedControl<QLineEdit>(this, "Edit3");
    target_ = NamedControl<QComboBox>(this, "ComboBox2");
    target_->setEditable(true);
    countAll_ = NamedControl<QCheckBox>(this, "CheckBox4");
    attachments_ = NamedControl<QCheckBox>(this, "CheckBox5");
    urls_ = NamedControl<QCheckBox>(this, "CheckBox6");
    // Attachments and links start out allowed; the other boxes start unchecked.
    attachments_->setChecked(true);
    urls_->setChecked(true);
    saveButton_ = NamedControl<QPushButton>(this, "BitBtn1");
    cancelButton_ = NamedControl<QPushButton>(this, "BitBtn2");
    saveButton_->setDefault(true);
    for (QLineEdit* days : {deleteDays_, moveDays_})
        days->setMaximumWidth(70);

    // The backslash separates folder levels, the brackets belong to a node's counter: typing
    // them does nothing.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString stripped = StripFolderNameInput(text);
        if (stripped != text) {
            // setText puts the cursor at the end, so its place is worked out first, less the
            // characters removed. Typing "[" into "Work" after "Wo" gives "Wo[rk" with the cursor
            // at 3; one character goes, and the cursor returns to 2. setText doesn't emit
            // textEdited, so this handler isn't entered again, but textChanged still updates the
            // Save button.
            const int cursor = name_->cursorPosition() - int(text.size() - stripped.size());
            name_->setText(stripped);
            name_->setCursorPosition(qMax(0, cursor));
        }
    });
    // A folder needs a name: Save stays off while none is typed.
    connect(name_, &QLineEdit::textChanged, this, &FolderDialog::updateSaveButton);
    // The name box starts empty without emitting textChanged, so the first state is set by hand.
    updateSaveButton();
    // The button isn't tied to accept(), since save() closes the dialog itself and only after a
    // successful write.
    connect(saveButton_, &QPushButton::clicked, this, [this] { save(); });
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(nameLabel, name_);
    form->addRow(parentLabel, parent_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(noMessage_);
    auto* deleteRow = new QHBoxLayout;
    deleteRow->addWidget(delete_);
    deleteRow->addWidget(deleteDays_);
    deleteRow->addStretch();
    layout->addLayout(deleteRow);
    auto* moveRow = new QHBoxLayout;
    moveRow->addWidget(move_);
    moveRow->addWidget(moveDays_);
    moveRow->addWidget(target_, 1);
    layout->addLayout(moveRow);
    layout->addWidget(countAll_);
    layout->addWidget(attachments_);
    layout->addWidget(urls_);
    layout->addLayout(ButtonRow({}, {saveButton_, cancelButton_}));
    ApplyWindowRows(this, TextGroup::Windows, {});
    resize(480, sizeHint().height());
}

void FolderDialog::setStore(FolderSettingsStore* store, OrderedLock* mailStateLock, UserPrompt* prompt)
{
    // The pointers are kept, not owned, so they must stay valid while the dialog can be used.
    // Without a prompt, refusals show no message.
    store_ = store;
    lock_ = mailStateLock;
    prompt_ = prompt;
}

void FolderDialog::setRootFolder(bool root)
{
    root_ = root;
    // The root may be saved without a name, so the flag alone can switch the button.
    updateSaveButton();
}

void FolderDialog::updateSaveButton()
{
    // Text set from code doesn't pass the textEdited filter, so it is stripped again here. A name
    // made only of blanks or stripped characters counts as empty.
    saveButton_->setEnabled(root_ || !StripFolderNameInput(name_->text()).trimmed().isEmpty());
}

void FolderDialog::setFolderChoices(const QStringList& folders)
{
    for (QComboBox* box : {parent_, target_}) {
        // clear() also empties the edit line, and addItems would select the first entry. The text
        // is put back even if the new list doesn't contain it.
        const QString text = box->currentText();
        box->clear();
        box->addItems(folders);
        box->setCurrentText(text);
    }
}

FolderDialogInput FolderDialog::input() const
{
    // The values are raw: the day counts stay text, so that a bad number can be refused in save()
    // and quoted in the message.
    FolderDialogInput in;
    in.name = name_->text();
    in.parent = parent_->currentText();
    in.rootFolder = root_;
    in.noNewMailMessage = noMessage_->isChecked();
    in.deleteAfterDays = delete_->isChecked();
    in.deleteDays = deleteDays_->text();
    in.moveAfterDays = move_->isChecked();
    in.moveDays = moveDays_->text();
    in.moveTarget = target_->currentText();
    in.countAll = countAll_->isChecked();
    in.allowAttachments = attachments_->isChecked();
    in.allowUrls = urls_->isChecked();
    return in;
}

void FolderDialog::inform(const QString& text)
{
    if (prompt_)
        prompt_->inform(text);
}

bool FolderDialog::save()
{
    if (!store_ || !lock_)
        return false;  // no user is logged in
    const FolderDialogResult result = BuildFolderFromDialog(input(), *store_);
    using R = FolderDialogResult::Refusal;
    switch (result.refusal) {
    case R::None:
        break;
    case R::MoveTargetUnknown:
        inform(QString::fromLatin1(kMoveTargetMustExist));
        move_->setFocus();
        return false;
    // No message here: Save is already off for an empty name, so the focus is hint enough if
    // save() is called directly.
    case R::EmptyName:
        name_->setFocus();
        return false;
    case R::BadDeleteDays:
        inform(NotAWholeNumberText(deleteDays_->text()));
        deleteDays_->setFocus();
        return false;
    case R::BadMoveDays:
        inform(NotAWholeNumberText(moveDays_->text()));
        moveDays_->setFocus();
        return false;
    }
    WriteResult written;
    {
        // The lock covers just the write. It is released before the error message, onSaved and
        // accept(), so none of them runs while this function holds it.
        LockGuard guard(*lock_);
        written = store_->SaveFolderSettings(result.folder);
    }
    if (!written) {
        inform(written.error);
        return false;
    }
    // Runs while the dialog is still open, and not at all after a failed write.
    if (onSaved)
        onSaved();
    accept();
    return true;
}

}  // namespace vexo
