/*
 * Seeds and reads the login's mail store without running a check, holding the mail index lock
 * around index access only, not while message text is stored or loaded.
 */
#include "check_test_util.h"

#include "core/base/dot_stuffing.h"
#include "core/base/mail_addresses.h"
#include "core/mime/mime_message.h"

namespace vexo::test {

QList<TMailFile> CheckLogin::storedMails()
{
    QList<TMailFile> out;
    // Held over the count and each decode, so code taking the same lock cannot shift the positions
    // in between.
    LockGuard index(session->locks().mailIndex);
    for (int i = 0; i < store->mailHeadCount(); ++i) {
        TMailFile m;
        store->DecodeMailHead(store->mailHeadAt(i), m);
        out.append(m);
    }
    return out;
}

bool CheckLogin::storeReceived(const QByteArray& source, const QByteArray& subject, const QByteArray& from,
                               const QByteArray& account)
{
    std::unique_ptr<MimeMessage> parsed = MimeMessage::parse(source);
    TMailFile m;
    m.Subject = subject;
    m.FromAddress = from;
    m.Account = account;
    m.Folder = "Inbox\\";
    m.MailId = NextMailIdPrefix();
    // storedSources takes this stuffing off again: a line ".a" is stored as "..a" and comes back
    // as ".a".
    QByteArray stream = AddDotStuffing(source);
    // The null test must come first because *parsed is dereferenced here; a failure returns before
    // the head is indexed.
    if (!parsed || !store->StoreReceivedMessage(m, *parsed, stream))
        return false;
    LockGuard index(session->locks().mailIndex);
    store->InsertMailHead(m, IndexSave::None);
    return true;
}

QList<QByteArray> CheckLogin::storedSources()
{
    QList<QByteArray> out;
    for (const TMailFile& m : storedMails())
        out.append(RemoveDotStuffing(store->LoadMailSourceText(m)));
    return out;
}

}  // namespace vexo::test
