#pragma once
// `TForm9` "Move to": the folder box `ComboBox1` and `BitBtn1` "OK". OK is refused, with
// language line 707 in an information box, while the box names no folder with settings; Escape
// and the window's close button always cancel, so the dialog can be left even when no folder
// exists.

#include <QDialog>

class QComboBox;
class QPushButton;

namespace vexo {

class FolderSettingsStore;
class UserPrompt;
struct AppState;

class MoveToDialog : public QDialog {
    Q_OBJECT
public:
    MoveToDialog(AppState& app, QWidget* parent = nullptr);
    void setStore(const FolderSettingsStore* store, UserPrompt* prompt);

    // Fills the box with `folders` and selects `preselected` (else the first).
    void prepare(const QStringList& folders, const QString& preselected);
    // The chosen folder's text (UTF-8 path) after an accepted run.
    QString chosenFolder() const;

    QComboBox* folderBox() const { return folders_; }
    QPushButton* okButton() const { return ok_; }

public slots:
    void accept() override;

private:
    AppState& app_;
    const FolderSettingsStore* store_ = nullptr;
    UserPrompt* prompt_ = nullptr;
    QComboBox* folders_;
    QPushButton* ok_;
};

}  // namespace vexo
