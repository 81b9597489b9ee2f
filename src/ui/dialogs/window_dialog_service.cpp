#include "ui/dialogs/window_dialog_service.h"

#include "ui/dialogs/directory_picker.h"
#include "ui/dialogs/move_to_dialog.h"
#include "ui/dialogs/password_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>

namespace vexo {

std::optional<QByteArray> WindowDialogService::chooseMailFolder(const QList<QByteArray>& folders,
                                                                const QByteArray& preselected)
{
    if (!moveTo_)
        return std::nullopt;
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
    picker_->exec();
    if (picker_->directoryPickerOpen() || picker_->selectedFolder().isEmpty())
        return std::nullopt;  // closed without OK: a cancel
    return picker_->selectedFolder();
}

std::optional<QString> WindowDialogService::chooseProgram(const QString& startFolder)
{
    // `OpenDialog5`.
    const QString path = QFileDialog::getOpenFileName(QApplication::activeWindow(), QString(), startFolder);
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

}  // namespace vexo
