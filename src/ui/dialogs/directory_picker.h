#pragma once
// `TForm8` "Folder": the directory picker. `ShellTreeView1` shows the file system's folders
// (F5 reloads them); showing the window sets `DirectoryPickerOpen`, "OK" (`BitBtn1`) clears it
// and closes. Any other way of closing leaves the flag set, which callers read as a cancel.

#include <QDialog>

class QFileSystemModel;
class QPushButton;
class QTreeView;

namespace vexo {

class DirectoryPicker : public QDialog {
    Q_OBJECT
public:
    explicit DirectoryPicker(QWidget* parent = nullptr);

    bool directoryPickerOpen() const { return open_; }
    // Selects and shows `path` in the tree.
    void selectFolder(const QString& path);
    // The selected folder with a trailing "/"; empty when none is selected.
    QString selectedFolder() const;
    // F5: reads the folders again.
    void refresh();

    QTreeView* tree() const { return tree_; }
    QPushButton* okButton() const { return ok_; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool open_ = false;
    QFileSystemModel* model_;
    QTreeView* tree_;
    QPushButton* ok_;
};

}  // namespace vexo
