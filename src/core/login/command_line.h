#pragma once
// The program's own command line at start-up: VHandle.dat, CommandLineText, and the .eml files
// and mailto link it names.

#include <QString>
#include <QStringList>

namespace vexo {

struct AppState;

// Where the command line's requests go. The main window implements it with the viewer windows
// and the mail editor.
class CommandLineTargets {
public:
    virtual ~CommandLineTargets() = default;
    // Opens an existing .eml file in a viewer window.
    virtual void openMailInViewer(const QString& emlPath) = 0;
    // A text that holds a mailto link, cut to start at its first "mailto". The receiver parses it
    // and opens a new mail with no account when recipient, subject or body is not empty.
    virtual void openMailtoLink(const QString& link) = 0;
};

// Arguments 1 to n appended to `commandLineText`, a blank before each but the first of the text.
QString AppendCommandLineText(const QString& commandLineText, const QStringList& arguments);

// The text from the first "mailto" (any case) to the end; empty when there is none.
QString ExtractMailtoPart(const QString& text);

// Writes VHandle.dat with `instanceHandle`; then, only at the first call of a program start,
// builds `app.commandLineText` from `arguments` (index 0 is the program's own path), opens every
// argument that names an existing file ending in ".eml" (any case) and hands a mailto link on.
// Later calls (after a logout) only rewrite VHandle.dat, so the same files do not open again.
void HandleCommandLine(AppState& app, const QStringList& arguments, quint64 instanceHandle,
                       CommandLineTargets& targets);

}  // namespace vexo
