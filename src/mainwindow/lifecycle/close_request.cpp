#include "mainwindow/lifecycle/close_request.h"

namespace vexo {

CloseDecision DecideCloseRequest(const WorkState& state)
{
    // A send that runs moves mails in the store from its thread: it must end first, as an editor
    // that waits for its send.
    if (state.editorWindowOpen || state.sendRunning)
        return CloseDecision::RefuseBusy;
    if (state.checkRunning && !state.closeRequestedOnce)
        return CloseDecision::WaitForCheck;
    if (state.indexBeingWritten)
        return CloseDecision::RefuseSilently;
    return CloseDecision::Allow;
}

bool LogoutAllowed(const WorkState& state)
{
    return !state.checkRunning && !state.editorWindowOpen && !state.sendRunning;
}

}  // namespace vexo
