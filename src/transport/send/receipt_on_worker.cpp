/*
 * Wraps PostReceipt in a hook that reports success at once and puts the request back into the
 * registries if the worker later ends with a non-empty status.
 */
#include "transport/send/receipt_on_worker.h"

#include "core/base/mail_addresses.h"

namespace vexo {

ReceiptSendHook ReceiptSenderOnWorker(AnswerWorker& worker, const AnswerEnvironment& env,
                                      MailStateRegistries& registries)
{
    return [&worker, env, &registries](const QByteArray& mailId, const QByteArray& toAddress,
                                       const QByteArray& subject, const QByteArray& fromAddress) {
        // The callback may run after the hook has returned, so it copies the four values;
        // references to the hook's parameters would dangle.
        PostReceipt(worker, mailId, toAddress, subject, fromAddress, env,
                    [&registries, mailId, toAddress, subject, fromAddress](const QString& status) {
                        if (!status.isEmpty())
                            registries.AddReceiptRequest(mailId, ExtractMailAddress(fromAddress), subject,
                                                         toAddress);
                    });
        return QString();
    };
}

}  // namespace vexo
