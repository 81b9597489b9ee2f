/*
 * Turns settings into check options and owns the check thread from Start until Finished or
 * StopAndJoin. A non-null thread_ is what counts as a running check, so a thread whose work is
 * over still blocks the next Start until one of those two has freed it.
 */
#include "transport/check/check_runner.h"

#include "core/profile/option_lists.h"
#include "core/profile/settings_file.h"
#include "core/state/session.h"

namespace vexo {

CheckOptions MakeCheckOptions(const Settings& settings, const ProxyFileSettings& proxy,
                              const QList<QByteArray>& trustedFingerprints)
{
    CheckOptions o;
    o.quickCheck = settings.stopAtFirstKnown;
    o.saveIndexOnce = settings.saveIndexOncePerAccount;
    o.smartscan = settings.spamWordScan;
    o.moveAllExceptTrusted = settings.allButTrustedIsSpam;
    o.spamLevel = settings.spamLevel;
    o.saveAttachments = settings.saveAttachmentsInFolder;
    o.unzipAttachments = settings.unzipAttachments;
    // Versions 1 to 3 are taken over; with any other number, or the proxy switched off, o.proxy
    // keeps its defaults. A port text that is no number becomes 0.
    if (settings.useProxy && proxy.incomingSocksVersion > 0 && proxy.incomingSocksVersion <= 3) {
        o.proxy.version = SocksVersion(proxy.incomingSocksVersion);
        o.proxy.host = QString::fromLatin1(proxy.incomingHost.trimmed());
        o.proxy.port = proxy.incomingPort.trimmed().toUShort();
        o.proxy.authenticate = proxy.incomingNeedsLogin;
        o.proxy.user = proxy.incomingUser;
        o.proxy.password = proxy.incomingPassword;
    }
    o.trustedFingerprints = trustedFingerprints;
    return o;
}

void MailCheckRunner::CopyCheckLists(Session& session, const OptionLists& lists)
{
    QList<QByteArray> words;
    for (const QString& w : lists.spamWords)
        words.append(w.toUtf8());
    session.lists().spamWordList.assign(words);
    session.lists().spamSenderList.assign(lists.spamSenders);
}

bool MailCheckRunner::Start(ChkMThread::Environment environment, const OptionLists& lists,
                            const QByteArray& accountString, bool previewByMenu)
{
    if (thread_)
        return false;
    Session& session = *environment.session;
    // Cleared after the test above, so a running check keeps its stop request, and before start(),
    // so the new thread does not see an old one.
    session.app().stopCheckRequested = false;
    CopyCheckLists(session, lists);
    thread_ = std::make_unique<ChkMThread>(std::move(environment));
    // Set before start(), because the thread reads both fields without a lock.
    thread_->AccountString = accountString;
    thread_->PreviewByMenu = previewByMenu;
    thread_->start();
    return true;
}

CheckFinishedResult MailCheckRunner::Finished()
{
    if (!thread_)
        return {};
    // CheckFinished reads fields the thread writes, so the join has to come first.
    thread_->join();
    CheckFinishedResult result = thread_->CheckFinished();
    thread_.reset();
    return result;
}

void MailCheckRunner::RequestStop()
{
    if (thread_)
        thread_->requestStop();
}

void MailCheckRunner::StopAndJoin()
{
    if (!thread_)
        return;
    thread_->stopAndJoin();
    // Called for its last index save; the result is dropped.
    thread_->CheckFinished();
    thread_.reset();
}

}  // namespace vexo
