#pragma once
// The Yes answer to a read-receipt request asked on the GUI thread: the confirmation is sent on
// the answer worker, so the thread that asked the question never waits for SMTP. (A caller that
// is itself a worker may send in place through MakeReceiptSendHook, core/profile/receipt_hook.h.)

#include "core/profile/mail_state.h"
#include "transport/send/auto_answer.h"

namespace vexo {

// The send hook of MailStateRegistries::CheckReceiptRequest. It hands the confirmation to
// `worker` and reports it as gone, so the request leaves ReceiptAddr.dat at once; when the send
// on the worker fails, the request is put back (its receipt address is the sender's bare address),
// so the question comes again the next time the mail is opened. `env` is copied; `registries` and
// `worker` must outlive every job posted (the login waits for the worker before its data goes).
ReceiptSendHook ReceiptSenderOnWorker(AnswerWorker& worker, const AnswerEnvironment& env,
                                      MailStateRegistries& registries);

}  // namespace vexo
