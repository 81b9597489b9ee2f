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
    // A text that holds a mailto link, cut to start at its first "mailto", from the program's own
    // command line. The receiver parses it and opens a new mail with no account when recipient,
    // subject or body is not empty.
    virtual void openMailtoLink(const QString& link) = 0;
    // The same for a link a second copy handed over: the main window comes to the front and the
    // new mail opens even when the link names nothing.
    virtual void openHandedOverMailtoLink(const QString& link) { openMailtoLink(link); }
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

// The arguments with every one that names an existing file made its absolute path (a second copy
// hands them to a running copy that works in another folder); the others stay as they are.
QStringList AbsoluteFileArguments(const QStringList& arguments);

// The running copy's side of the hand-off (`WMCopyData`): the record's text split into lines
// (one line when `argumentCount` is 1, else at its line breaks); every line that names an
// existing file ending in ".eml" (any case) opens in a viewer; when the lines from the second on,
// joined by blanks, hold "mailto" (any case), the text from there on is handed on as a link.
// The first line never counts for the link: the registered mailto command passes a switch first.
void ReceiveHandedOverCommandLine(quint32 argumentCount, const QString& text, CommandLineTargets& targets);

}  // namespace vexo
