/*
 * Builds the worker environments in layers: the send environment is the base, the answer
 * environment contains it, the filter environment hands answers to a worker with it, and the send
 * thread environment combines them. Options and lists are copied in, while stores and the session
 * go in as plain pointers. Without a login the functions do not fail but return what could be
 * filled, so callers must expect empty parts.
 */
#include "ui/transport/transport_environment.h"

#include "core/login/user_data.h"
#include "core/profile/account_store.h"
#include "core/profile/profile_error.h"
#include "core/state/app_state.h"
#include "core/state/session.h"
#include "core/state/session_passwords.h"
#include "transport/net/transport.h"
#include "transport/send/net_smtp_session.h"
#include "ui/startup/program.h"

namespace vexo {

// The maximum index is inclusive: with 2, accounts 0, 1 and 2 are read. Accounts without an
// address are left out, and an address used by two accounts appears twice.
QList<QByteArray> OwnMailAddresses(const AccountStore& accounts)
{
    QList<QByteArray> out;
    try {
        for (int i = 0; i <= accounts.GetAccountMaxIndex(); ++i) {
            TMailAccount a;
            if (accounts.GetAccountByIndex(i, a) && !a.MailAddress.isEmpty())
                out << a.MailAddress;
        }
    } catch (const ProfileFileError&) {
        // A damaged account file: the addresses read so far.
    }
    return out;
}

SendEnvironment ProgramSendEnvironment(const Program& program)
{
    SendEnvironment env;
    env.newSession = NetSmtpSessionFactory();
    env.messageTexts = program.app.messageTexts;
    const ProxyFileSettings& proxy = program.proxy;
    env.proxy.useProxy = program.settings.useProxy;
    // The stored version is forced into 0 to 3, so 7 becomes 3 and -1 becomes 0.
    env.proxy.version = qBound(0, proxy.outgoingSocksVersion, 3);
    env.proxy.host = QString::fromLatin1(proxy.outgoingHost.trimmed());
    // Blanks around the number are tolerated. Text that is no number, or one above 65535 such as
    // 70000, gives port 0.
    env.proxy.port = proxy.outgoingPort.trimmed().toUShort();
    env.proxy.authenticate = proxy.outgoingNeedsLogin;
    env.proxy.user = proxy.outgoingUser;
    env.proxy.password = proxy.outgoingPassword;
    if (program.session) {
        env.trustedFingerprints = LoadTrustedFingerprints(*program.session);
        // A refused login forgets the session password, so that the next send asks again.
        Session* session = program.session.get();
        env.forgetSessionPassword = [session](const QByteArray& account) { ForgetSessionPassword(*session, account); };
    }
    return env;
}

AnswerEnvironment ProgramAnswerEnvironment(const Program& program)
{
    AnswerEnvironment env;
    env.send = ProgramSendEnvironment(program);
    UserData* data = program.data.get();
    // Without login data only the send part is filled; the template and account callbacks stay
    // unset.
    if (!data)
        return env;
    // The lambda captures this copy and not the login data, so later edits of the templates do not
    // reach a running worker.
    const QList<QByteArray> templates = data->templateList;
    env.templateList = [templates] { return templates; };
    const QByteArray receipt = program.optionLists.receiptTemplate.toUtf8();
    env.receiptTemplate = [receipt] { return receipt; };
    AccountStore* accounts = data->accounts.get();
    // The exception is caught here so that it cannot escape into the calling thread; a damaged
    // account file looks like an unknown account. The lookup by address does the same.
    env.accountByName = [accounts](const QByteArray& name, TMailAccount& account) {
        try {
            return accounts->GetAccountByName(name, account);
        } catch (const ProfileFileError&) {
            return false;
        }
    };
    env.accountByAddress = [accounts](const QByteArray& address, TMailAccount& account) {
        try {
            return accounts->GetAccountByAddress(address, account);
        } catch (const ProfileFileError&) {
            return false;
        }
    };
    env.templateContext.dateFormatIndex = program.settings.dateFormatIndex;
    env.fileCopy = FileCopyIntoStore(*data->mailStore, [data](const QByteArray& folder) {
        data->counterRules().mailEntered(folder, false);
    });
    return env;
}

FilterEnvironment ProgramFilterEnvironment(const Program& program, AnswerWorker* worker)
{
    FilterEnvironment env;
    // Both the session and the data are needed, as the lists come from one and the accounts from
    // the other.
    if (!program.session || !program.data)
        return env;
    env.trustedSenders = program.session->lists().trustedSenderList.snapshot();
    env.spamSenders = program.optionLists.spamSenders;
    env.ownAddresses = OwnMailAddresses(*program.data->accounts);
    env.answerQueue = program.data->deferredAnswers.get();
    // The answer environment is built now, so answers sent later use the options and templates of
    // this moment.
    if (worker)
        env.sendAnswer = AnswerOnWorker(*worker, ProgramAnswerEnvironment(program));
    return env;
}

SendThreadEnvironment ProgramSendThreadEnvironment(const Program& program, AnswerWorker* worker)
{
    SendThreadEnvironment env;
    // Set before the login check, so even an environment made without a login carries the proxy
    // and the session factory.
    env.send = ProgramSendEnvironment(program);
    if (!program.session || !program.data)
        return env;
    // What follows mixes addresses of live stores with copies. A changed option such as doNotZip
    // takes effect only in an environment built afterwards.
    UserData& data = *program.data;
    env.session = program.session.get();
    env.store = data.mailStore.get();
    env.accounts = data.accounts.get();
    env.collectedAddresses = &data.collectedAddresses;
    env.filterRules = data.filterRules.get();
    env.filter = ProgramFilterEnvironment(program, worker);
    env.dataFolder = program.session->dataFolder();
    for (const QByteArray& ext : program.optionLists.doNotZip)
        env.doNotZip << QString::fromLatin1(ext);
    env.sentBySignature = program.settings.addProgramSignature;
    return env;
}

}  // namespace vexo
