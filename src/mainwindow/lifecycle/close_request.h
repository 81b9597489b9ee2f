#pragma once
// What the main window does with a request to close (`FormCloseQuery`) and with the Logout
// command, from the state of the program's work.

namespace vexo {

struct WorkState {
    bool editorWindowOpen = false;   // an editor window is shown
    bool sendAllRunning = false;     // the send-all thread runs (an editor's send keeps its editor open)
    bool indexBeingWritten = false;  // `MailIndexSaved` is 0
    bool checkRunning = false;       // the check button does not show its idle image
    bool closeRequestedOnce = false; // a close has already asked the running check to stop
};

enum class CloseDecision {
    Allow,           // the window closes
    RefuseBusy,      // message text 34; the stopped timers run again
    RefuseSilently,  // the index is being written; the stopped timers run again
    WaitForCheck,    // the check is asked to stop and the close timer tries again; timers stay off
};

CloseDecision DecideCloseRequest(const WorkState& state);

// Logout is refused (message text 34) while a check or the send-all thread runs or an editor
// window is open.
bool LogoutAllowed(const WorkState& state);

}  // namespace vexo
