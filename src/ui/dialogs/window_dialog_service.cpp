/*
 * Answers the program's questions by showing modal dialogs and turning each result into a plain
 * value. Mail folder, password and directory questions reuse the dialogs passed to the
 * constructor, prepared again before each showing; files, programs and colours use Qt's dialogs,
 * placed over the active window. A cancel comes back as nullopt, or as an empty list from
 * chooseFiles(), so callers must test the answer before using it.
 */
#include "ui/dialogs/window_dialog_service.h"

#include "ui/dialogs/directory_picker.h"
#include "ui/dialogs/move_to_dialog.h"
#include "ui/dialogs/password_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

#include <algorithm>

namespace vexo {

std::optional<QByteArray> WindowDialogService::chooseMailFolder(const QList<QByteArray>& folders,
                                                                const QByteArray& preselected)
{
    if (!moveTo_)
        return std::nullopt;
    // Folder names are UTF-8 bytes outside and QString inside the dialog, so the answer is encoded
    // back the same way.
    QStringList names;
    for (const QByteArray& f : folders)
        names.append(QString::fromUtf8(f));
    moveTo_->prepare(names, QString::fromUtf8(preselected));
    if (moveTo_->exec() != QDialog::Accepted)
        return std::nullopt;
    return moveTo_->chosenFolder().toUtf8();
}

std::optional<PasswordAnswer> WindowDialogService::askAccountPassword(const QString& accountName)
{
    if (!password_)
        return std::nullopt;
    password_->prepare(accountName);
    if (password_->exec() != QDialog::Accepted)
        return std::nullopt;
    return PasswordAnswer{password_->passwordEdit()->text().toUtf8(), password_->rememberBox()->isChecked()};
}

std::optional<QString> WindowDialogService::chooseDirectory(const QString& startFolder)
{
    if (!picker_)
        return std::nullopt;
    picker_->selectFolder(startFolder);
    // The result of exec() is not used: the picker's own open flag tells a cancel from an OK, and
    // an empty selection counts as a cancel too.
    picker_->exec();
    if (picker_->directoryPickerOpen() || picker_->selectedFolder().isEmpty())
        return std::nullopt;  // closed without OK: a cancel
    return picker_->selectedFolder();
}

namespace {

// The open dialog for several files; with `foldersToo` the Open button also takes the folders
// selected in the list (a double click still opens a folder to look into it).
class FilesOrFoldersDialog : public QFileDialog {
public:
    FilesOrFoldersDialog(QWidget* parent, const QString& caption, const QString& folder, const QString& filter,
                         bool foldersToo)
        : QFileDialog(parent, caption, folder, filter), foldersToo_(foldersToo)
    {
        setFileMode(QFileDialog::ExistingFiles);
        setAcceptMode(QFileDialog::AcceptOpen);
        // The dialog of our own: the desktop's dialogs cannot take folders and files at once.
        setOption(QFileDialog::DontUseNativeDialog, true);
    }
    QStringList chosen;

protected:
    // QFileDialog::accept() would step into a selected folder instead of returning it, so a
    // selection with a folder in it closes the dialog through QDialog::accept(). With foldersToo_,
    // picking the folder "docs" and the file "a.eml" gives both paths. A name that does not exist
    // makes allExist false and goes to the base class, which can refuse it.
    void accept() override
    {
        const QStringList files = selectedFiles();
        const bool anyFolder = std::any_of(files.begin(), files.end(), [](const QString& f) { return QFileInfo(f).isDir(); });
        const bool allExist = std::all_of(files.begin(), files.end(), [](const QString& f) { return QFileInfo::exists(f); });
        if (foldersToo_ && anyFolder && allExist) {
            chosen = files;
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
        // The base class may have kept the dialog open, for a folder or a missing name, so
        // `chosen` is filled only once it has really accepted.
        if (result() == QDialog::Accepted)
            chosen = selectedFiles();
    }

private:
    bool foldersToo_;
};

}  // namespace

QStringList WindowDialogService::chooseFiles(const QString& caption, const QString& filter, const QString& startFolder,
                                             bool foldersToo)
{
    FilesOrFoldersDialog dialog(QApplication::activeWindow(), caption, startFolder, filter, foldersToo);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.chosen;
}

std::optional<QString> WindowDialogService::chooseProgram(const QString& startFolder)
{
    // `OpenDialog5`.
    const QString path = QFileDialog::getOpenFileName(QApplication::activeWindow(), QString(), startFolder);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> WindowDialogService::chooseOpenFile(const QString& filter, const QString& startPath)
{
    const QString path = QFileDialog::getOpenFileName(QApplication::activeWindow(), QString(), startPath, filter);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> WindowDialogService::chooseSaveFile(const QString& filter, const QString& startPath)
{
    // The name is a base for numbered files, so an existing file of that name is not asked about.
    const QString path = QFileDialog::getSaveFileName(QApplication::activeWindow(), QString(), startPath, filter,
                                                      nullptr, QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<quint32> WindowDialogService::chooseColor(quint32 initial)
{
    const QColor color = QColorDialog::getColor(QColor::fromRgb(initial & 0xFFFFFF), QApplication::activeWindow());
    if (!color.isValid())
        return std::nullopt;
    // rgb() carries an opaque alpha in the top byte, which is cut off: 0xFF123456 becomes
    // 0x123456.
    return quint32(color.rgb() & 0xFFFFFF);
}

}  // namespace vexo
