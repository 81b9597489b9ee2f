#pragma once
// The decisions of the folder dialog (New folder and folder Properties): what may be typed as a
// folder name and which folder record a Save builds.

#include "core/profile/folder_settings.h"

#include <QString>

namespace vexo {

// The name box drops "\" (it separates folder levels) and the brackets (they belong to the
// counter of a tree node).
QString StripFolderNameInput(const QString& text);

struct FolderDialogInput {
    QString name;                // Edit1
    QString parent;              // ComboBox1 ("\" for the top level)
    bool rootFolder = false;     // the Properties of the tree's root: the record of "\"
    bool noNewMailMessage = false;   // CheckBox1
    bool deleteAfterDays = false;    // CheckBox2
    QString deleteDays;              // Edit2
    bool moveAfterDays = false;      // CheckBox3
    QString moveDays;                // Edit3
    QString moveTarget;              // ComboBox2
    bool countAll = false;           // CheckBox4
    bool allowAttachments = true;    // CheckBox5
    bool allowUrls = true;           // CheckBox6
};

struct FolderDialogResult {
    enum class Refusal {
        None,
        MoveTargetUnknown,  // "The folder to move the eMails has to exist."
        EmptyName,          // nothing left of the name: no record for "\" or "Parent\\"
        BadDeleteDays,      // the day box does not hold a whole number
        BadMoveDays,
    } refusal = Refusal::None;
    TFolder folder;
    bool ok() const { return refusal == Refusal::None; }
};

// The fixed message of a move target that is no known folder.
inline constexpr const char* kMoveTargetMustExist = "The folder to move the eMails has to exist.";

// The record a Save stores: the path is parent + name + "\" ("name\" at the top level or when the
// parent is no known folder); day counts are -1 unless their boxes are ticked.
FolderDialogResult BuildFolderFromDialog(const FolderDialogInput& input, const FolderSettingsStore& settings);

// The message for a day box that holds no whole number.
QString NotAWholeNumberText(const QString& text);

}  // namespace vexo
