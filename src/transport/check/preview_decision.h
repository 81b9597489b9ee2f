#pragma once
// The new-or-known decision as the server preview asks it: the same rule as IsNewServerMessage,
// made without any of its effects. The preview only shows which waiting mails are new; the
// user's queued server deletions (ServerDel.dat), the registries and the check's delete lists
// stay exactly as they were, so that the check that follows the preview still finds and carries
// out every queued deletion.

#include "transport/account/mail_account.h"
#include "transport/check/server_message.h"

#include <QByteArray>

namespace vexo {

class CheckProfile;
class MailStore;
class Session;

// True when the server message would be downloaded as new, false when it is known (a stored copy
// of the account, or a queued "delete from server" request). Neither the keep-days rule nor the
// account's DeleteWhenDeleted play a part; no request is claimed and nothing is written. A
// message without a Message-ID is told apart by its size as the check does, when `serverSize`
// gives one.
bool IsNewServerMessageForPreview(Session& session, MailStore& store, CheckProfile& profile, const QByteArray& msgId,
                                  const QByteArray& from, const TMailAccount& account, qint64 number, double date,
                                  bool dateKnown, const QByteArray& subject,
                                  const ServerSizeQuery& serverSize = {});

}  // namespace vexo
