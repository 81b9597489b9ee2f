#pragma once
// The attachment commands of a shown stored mail, shared by the reading pane and the viewer
// windows, and the few things both take from the program the same way.

#include "core/render/render.h"
#include "core/store/mail_file.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace vexo {

class Program;

// Message text n of the program's table, its English text when the table lacks it.
QString ProgramMessage(const Program& program, int n);

// The render context of the logged-in user, kept in `cache` while the profile stays the same
// (its name numbering then goes on from one render to the next).
RenderContext& ProgramRenderContext(Program& program, std::unique_ptr<RenderContext>& cache);

// Opens the attachments `names` of `mail`, in order: a name whose extension is in the warn list
// asks message 29 first, and No ends the whole command; each is saved into the profile's temp
// folder (without an exec bit) and handed to the desktop's program for its type.
void OpenMailAttachments(Program& program, const TMailFile& mail, const QStringList& names, RenderContext& ctx);

// Saves the attachments `names` of `mail` into a folder the directory picker gives; nothing when
// it is cancelled.
void SaveMailAttachments(Program& program, const TMailFile& mail, const QStringList& names, RenderContext& ctx);

}  // namespace vexo
