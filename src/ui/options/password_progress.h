#pragma once
// A program-password change with its progress shown: the contact file and the journal are
// prepared on the GUI thread, the re-keying of the mail store runs on a worker while a modal
// progress window follows the size of Mail.new, and the change is finished on the GUI thread.

#include "core/upkeep/password_change.h"

class QWidget;

namespace vexo {

PasswordChangeResult RunPasswordChangeWithProgress(QWidget* parent, ProgramPasswordChange& change);

}  // namespace vexo
