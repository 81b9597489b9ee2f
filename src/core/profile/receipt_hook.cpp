/*
 * Wraps SendReceipt in a callable that captures the environment by reference, so later calls see
 * its current state.
 */
#include "core/profile/receipt_hook.h"

#include "transport/send/auto_answer.h"

namespace vexo {

ReceiptSendHook MakeReceiptSendHook(const AnswerEnvironment& env)
{
    return [&env](const QByteArray& mailId, const QByteArray& toAddress, const QByteArray& subject,
                  const QByteArray& fromAddress) { return SendReceipt(mailId, toAddress, subject, fromAddress, env); };
}

}  // namespace vexo
