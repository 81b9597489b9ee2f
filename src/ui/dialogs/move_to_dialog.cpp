/*
 * Asks for a target folder and accepts only one that the store knows. The caller sets the store,
 * fills the box with prepare, runs the dialog and then reads chosenFolder. The box is editable, so
 * the check in accept() covers typed names as well as listed ones.
 */
#include "ui/dialogs/move_to_dialog.h"

#include "core/profile/folder_settings.h"
#include "core/state/app_state.h"
#include "core/state/user_prompt.h"
#include "core/texts/language_texts.h"
#include "ui/common/dialog_parts.h"
#include "ui/texts/window_texts_ui.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace vexo {

namespace {
constexpr int kUnknownFolderLine = 707;
}

MoveToDialog::MoveToDialog(AppState& app, QWidget* parent) : QDialog(parent), app_(app)
{
    setObjectName(QStringLiteral("Form9"));
    folders_ = new QComboBox(this);
    folders_->setObjectName(QStringLiteral("ComboBox1"));
    folders_->setEditable(true);
    folders_->setMinimumWidth(260);
    ok_ = NamedButton(this, "BitBtn1", QStringLiteral("OK"));
    ok_->setDefault(true);
    // Connected to the override, so a click passes the check before the dialog can close.
    connect(ok_, &QPushButton::clicked, this, &MoveToDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(folders_);
    layout->addLayout(ButtonRow({}, {ok_}));
    ApplyWindowRows(this, TextGroup::Windows, {});
}

void MoveToDialog::setStore(const FolderSettingsStore* store, UserPrompt* prompt)
{
    store_ = store;
    prompt_ = prompt;
}

void MoveToDialog::prepare(const QStringList& folders, const QString& preselected)
{
    folders_->clear();
    folders_->addItems(folders);
    const int at = folders_->findText(preselected);
    // findText gives -1 for an unknown name, and the first folder is taken instead. An empty list
    // has no entry 0, so nothing is selected.
    folders_->setCurrentIndex(at >= 0 ? at : (folders.isEmpty() ? -1 : 0));
    if (folders.isEmpty())
        folders_->setCurrentText(QString());
}

QString MoveToDialog::chosenFolder() const
{
    return folders_->currentText();
}

void MoveToDialog::accept()
{
    // A negative index means the folder is unknown. Without a store, each OK is refused.
    if (!store_ || store_->FindFolderSettings(chosenFolder().toUtf8()) < 0) {
        if (prompt_)
            prompt_->inform(LanguageText(app_, kUnknownFolderLine));
        return;  // stays open
    }
    QDialog::accept();
}

}  // namespace vexo
