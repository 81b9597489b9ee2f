#pragma once
// The small modal pickers and questions of the windows, beside UserPrompt: the logic and the
// windows ask through this interface, the program answers with its dialogs
// (ui/dialogs/window_dialog_service.h), and tests answer synchronously with a script
// (tests/support/scripted_dialogs.h). Windows added later put their own pickers here.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vexo {

struct PasswordAnswer {
    QByteArray password;     // UTF-8 of the password box
    bool rememberForSession = false;
};

class DialogService {
public:
    virtual ~DialogService() = default;

    // The move-to dialog: one of `folders` (mail-folder paths, UTF-8, "Inbox\Lists\"), starting
    // at `preselected`. Nothing when the user cancelled; a returned folder is always one of them.
    virtual std::optional<QByteArray> chooseMailFolder(const QList<QByteArray>& folders,
                                                       const QByteArray& preselected) = 0;

    // The password prompt for the account `accountName`. Nothing when it was closed without OK.
    virtual std::optional<PasswordAnswer> askAccountPassword(const QString& accountName) = 0;

    // The directory picker: the chosen folder (a disk path ending in "/"), nothing when cancelled.
    virtual std::optional<QString> chooseDirectory(const QString& startFolder) = 0;

    // The open-file dialog for a program to open attachments with: its path, nothing when
    // cancelled.
    virtual std::optional<QString> chooseProgram(const QString& startFolder) { return std::nullopt; }

    // An open-file dialog limited by a file-type filter ("Audio (*.mid *.wav *.mp3)"): the
    // chosen file, nothing when cancelled.
    virtual std::optional<QString> chooseOpenFile(const QString& /*filter*/, const QString& /*startPath*/)
    {
        return std::nullopt;
    }

    // An open dialog for several files (`filter` in the form "eml (*.eml)"): the chosen paths,
    // empty when cancelled. With `foldersToo` a folder may be chosen as well (its path is among
    // them).
    virtual QStringList chooseFiles(const QString& caption, const QString& filter, const QString& startFolder,
                                    bool foldersToo)
    {
        return {};
    }

    // A save dialog: the full file name typed or chosen, nothing when cancelled. `filter` is a
    // file-type filter ("eml (*.eml)"); the name is returned as given, without an added
    // extension, and an existing file of that name is not asked about.
    virtual std::optional<QString> chooseSaveFile(const QString& /*filter*/, const QString& /*startPath*/)
    {
        return std::nullopt;
    }
    // The colour dialog starting at `initial` (0xRRGGBB): the chosen colour as 0xRRGGBB, nothing
    // when cancelled.
    virtual std::optional<quint32> chooseColor(quint32 /*initial*/) { return std::nullopt; }
};

}  // namespace vexo
