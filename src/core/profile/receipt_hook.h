#pragma once
// The read receipt's sending for the receipt question: the confirmation built and sent by the
// automatic-answer code (SendReceipt) with the program's send environment.

#include "core/profile/mail_state.h"

namespace vexo {

struct AnswerEnvironment;

// A hook that sends through SendReceipt with `env` (which must outlive the hook).
ReceiptSendHook MakeReceiptSendHook(const AnswerEnvironment& env);

}  // namespace vexo
