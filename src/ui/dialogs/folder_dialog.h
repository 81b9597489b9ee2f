#pragma once
// `TForm7` "New folder": the folder dialog of New Folder and folder Properties. The caller fills
// the boxes (prepare…) and shows it; Save checks the input (mainwindow/dialogs/
// folder_dialog_logic.h), stores the record under MailStateLock, calls `onSaved` (the tree's
// rebuild) and closes. "Abbrechen" and Escape close it without saving. The dialog keeps its
// values between uses.

#include "core/profile/folder_settings.h"
#include "mainwindow/dialogs/folder_dialog_logic.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vexo {

class OrderedLock;
class UserPrompt;

class FolderDialog : public QDialog {
    Q_OBJECT
public:
    explicit FolderDialog(QWidget* parent = nullptr);

    // Where Save stores the record, the lock it takes and how it reports a refusal.
    void setStore(FolderSettingsStore* store, OrderedLock* mailStateLock, UserPrompt* prompt);
    // Called after a successful save (RebuildFolderTree).
    std::function<void()> onSaved;

    // The boxes as the caller prepares them.
    void setFolderChoices(const QStringList& folders);   // ComboBox1 and ComboBox2
    void setRootFolder(bool root);                        // Properties of the tree's root

    FolderDialogInput input() const;
    // Save: true when the record was stored (the dialog then closes).
    bool save();

    QLineEdit* nameEdit() const { return name_; }             // Edit1
    QComboBox* parentBox() const { return parent_; }          // ComboBox1
    QCheckBox* noMessageBox() const { return noMessage_; }    // CheckBox1
    QCheckBox* deleteBox() const { return delete_; }          // CheckBox2
    QLineEdit* deleteDaysEdit() const { return deleteDays_; } // Edit2
    QCheckBox* moveBox() const { return move_; }              // CheckBox3
    QLineEdit* moveDaysEdit() const { return moveDays_; }     // Edit3
    QComboBox* moveTargetBox() const { return target_; }      // ComboBox2
    QCheckBox* countAllBox() const { return countAll_; }      // CheckBox4
    QCheckBox* attachmentsBox() const { return attachments_; }// CheckBox5
    QCheckBox* urlsBox() const { return urls_; }              // CheckBox6
    QPushButton* saveButton() const { return saveButton_; }   // BitBtn1
    QPushButton* cancelButton() const { return cancelButton_; } // BitBtn2

private:
    void inform(const QString& text);
    void updateSaveButton();

    FolderSettingsStore* store_ = nullptr;
    OrderedLock* lock_ = nullptr;
    UserPrompt* prompt_ = nullptr;
    bool root_ = false;
    QLineEdit* name_;
    QComboBox* parent_;
    QCheckBox* noMessage_;
    QCheckBox* delete_;
    QLineEdit* deleteDays_;
    QCheckBox* move_;
    QLineEdit* moveDays_;
    QComboBox* target_;
    QCheckBox* countAll_;
    QCheckBox* attachments_;
    QCheckBox* urls_;
    QPushButton* saveButton_;
    QPushButton* cancelButton_;
};

}  // namespace vexo
