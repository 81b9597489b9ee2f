/*
 * Declares the modal answers to the program's questions, built around three dialogs handed in by
 * the caller. Questions that none of the three can serve are answered by dialogs made on the spot.
 */
#pragma once
// The DialogService of the program: the move-to dialog, the password prompt and the directory
// picker, shown modally.

#include "core/state/dialog_service.h"

namespace vexo {

class DirectoryPicker;
class MoveToDialog;
class PasswordDialog;

class WindowDialogService : public DialogService {
public:
    WindowDialogService(MoveToDialog* moveTo, PasswordDialog* password, DirectoryPicker* picker)
        : moveTo_(moveTo), password_(password), picker_(picker) {}

    std::optional<QByteArray> chooseMailFolder(const QList<QByteArray>& folders, const QByteArray& preselected) override;
    std::optional<PasswordAnswer> askAccountPassword(const QString& accountName) override;
    std::optional<QString> chooseDirectory(const QString& startFolder) override;
    std::optional<QString> chooseProgram(const QString& startFolder) override;
    std::optional<QString> chooseOpenFile(const QString& filter, const QString& startPath) override;
    QStringList chooseFiles(const QString& caption, const QString& filter, const QString& startFolder,
                            bool foldersToo) override;
    std::optional<QString> chooseSaveFile(const QString& filter, const QString& startPath) override;
    std::optional<quint32> chooseColor(quint32 initial) override;

private:
    // Plain pointers that this class neither creates nor deletes, so the dialogs must outlive it.
    // Each may be null; the question it serves then yields nullopt, just like a cancel.
    MoveToDialog* moveTo_;
    PasswordDialog* password_;
    DirectoryPicker* picker_;
};

}  // namespace vexo
