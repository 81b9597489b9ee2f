#include "mainwindow/lifecycle/close_request.h"

namespace vexo {

CloseDecision DecideCloseRequest(const WorkState& state)
{
    // The send-all thread moves mails in the store from its thread: it must end first.
    if (state.editorWindowOpen || state.sendAllRunning)
        return CloseDecision::RefuseBusy;
    if (state.checkRunning && !state.closeRequestedOnce)
        return CloseDecision::WaitForCheck;
    if (state.indexBeingWritten)
        return CloseDecision::RefuseSilently;
    return CloseDecision::Allow;
}

bool LogoutAllowed(const WorkState& state)
{
    return !state.checkRunning && !state.editorWindowOpen && !state.sendAllRunning;
}

}  // namespace vexo
