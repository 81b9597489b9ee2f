/*
 * Keeps the mail accounts as one flat list of text lines and parses that list anew for each
 * question instead of caching records. A walk finds where the blocks start, and a second step
 * turns one block into a record. The walking, filling, removing and saving helpers take no lock
 * themselves and rely on their caller holding it for the whole operation, since block positions
 * are valid only until the lines change. A change builds the new block, cuts out the old one,
 * appends the new one and writes the whole list. The folder lists at the end are derived copies
 * that must be rebuilt after a change.
 */
#include "core/profile/account_store.h"

#include "core/base/daynumber.h"
#include "core/base/scramblers.h"
#include "core/state/global_lists.h"
#include "core/state/locks.h"
#include "core/state/session.h"

#include <QFileInfo>
#include <algorithm>

namespace vexo {

namespace {

const QString kFileName = QString::fromLatin1(kMailAccountFile);

// `lineOfBlock` only words the error; the caller must pass the line that belongs to that number. A
// bad number raises rather than falling back to a default, which the next save would write over
// the stored value.
qint32 IntLine(const QByteArray& line, int lineOfBlock)
{
    const auto v = ParseDecimal32(line);
    if (!v)
        throw ProfileFileError(kFileName, QStringLiteral("line %1 of an account is not a number").arg(lineOfBlock));
    return *v;
}

// Both reading (fill) and writing (AccountToLines) take the key from here, so the two directions
// cannot drift apart.
QByteArray Key() { return GetFixedKeys().accountLogin; }

// Names that differ only in letter case are ordered by their bytes, so "Bob" comes before "bob"
// whatever their order in the file.
bool CaseInsensitiveLess(const QByteArray& a, const QByteArray& b)
{
    const int c = qstricmp(a.constData(), b.constData());
    return c != 0 ? c < 0 : a < b;
}

}  // namespace

AccountStore::AccountStore(const QString& filePath, OrderedLock& lock) : filePath_(filePath), lock_(lock) {}

// The session is kept as a plain pointer and its lock as a reference, so the session must outlive
// the store. The pointer is set in the body because a delegating constructor can initialise no
// other member.
AccountStore::AccountStore(Session& session)
    : AccountStore(session.filePath(kFileName), session.locks().accountStore)
{
    session_ = &session;
}

// The old lines go first, so a failed read leaves an empty store. Damage still returns true, with
// `error` filled in: callers must look at `damaged` as well as the result.
bool AccountStore::Load(bool* damaged, QString* error)
{
    LockGuard g(lock_);
    lines_.clear();
    if (damaged)
        *damaged = false;
    if (!QFileInfo::exists(filePath_))
        return true;
    ByteLines read;
    if (!ReadLineFile(filePath_, read)) {
        if (error)
            *error = QStringLiteral("%1 cannot be read").arg(filePath_);
        return false;
    }
    lines_ = read;
    try {
        const QList<Block> blocks = walk();
        // The probe record is thrown away; filling it is what checks the number lines, which
        // walk() does not look at apart from the signature count.
        TMailAccount probe;
        for (const Block& b : blocks)
            fill(b, probe);
    } catch (const ProfileFileError& e) {
        if (damaged)
            *damaged = true;
        if (error)
            *error = QString::fromStdString(e.what());
    }
    return true;
}

ByteLines AccountStore::lines() const
{
    LockGuard g(lock_);
    return lines_;
}

void AccountStore::setLines(const ByteLines& lines)
{
    LockGuard g(lock_);
    lines_ = lines;
}

QList<AccountStore::Block> AccountStore::walk() const
{
    // Blocks start at line 0; each is 33 lines plus the count on its line 32. A count that is not
    // a number, negative, or pointing past the end, and a block cut off before its line 32, mean a
    // damaged file: raised, never looped on or read past.
    QList<Block> blocks;
    const qsizetype count = lines_.size();
    qsizetype start = 0;
    // A single line left over after the last block ends the walk without an error; two or more are
    // taken as the start of another block.
    while (start < count - 1) {
        if (start + kAccountBlockLines > count)
            throw ProfileFileError(kFileName, QStringLiteral("an account block at line %1 is cut off").arg(start));
        const auto n = ParseDecimal32(lines_[start + 32]);
        if (!n || *n < 0)
            throw ProfileFileError(kFileName, QStringLiteral("the signature count at line %1 is bad").arg(start + 32));
        if (start + kAccountBlockLines + qsizetype(*n) > count)
            throw ProfileFileError(kFileName,
                                   QStringLiteral("the signature at line %1 runs past the end").arg(start + 33));
        blocks.append(Block{int(start), *n});
        start += kAccountBlockLines + *n;
    }
    return blocks;
}

void AccountStore::fill(const Block& b, TMailAccount& a) const
{
    // Hands out references into the held lines, good only while the caller's lock keeps the list
    // from changing.
    auto L = [&](int i) -> const QByteArray& { return lines_[b.start + i]; };
    // Convert every number before any field changes, so a bad line leaves the record as it was
    // (besides the not-found marker the lookup set).
    const qint32 incomingPort = IntLine(L(9), 9);
    const qint32 smtpPort = IntLine(L(10), 10);
    const qint32 timeOut = IntLine(L(11), 11);
    const qint32 incomingSsl = IntLine(L(13), 13);
    const qint32 smtpSsl = IntLine(L(14), 14);
    const qint32 reserved1 = IntLine(L(17), 17);
    const qint32 protocol = IntLine(L(22), 22);
    const qint32 deleteAfterDays = IntLine(L(26), 26);

    a.AccountName = L(0);
    a.DisplayName = L(1);
    a.MailAddress = L(2);
    a.Login = DecryptText(Key(), L(3));
    a.Password = DecryptText(Key(), L(4));
    a.SmtpLogin = DecryptText(Key(), L(5));
    a.SmtpPassword = DecryptText(Key(), L(6));
    a.IncomingHost = L(7);
    a.SmtpHost = L(8);
    a.IncomingPort = incomingPort;
    a.SmtpPort = smtpPort;
    a.TimeOut = timeOut;
    a.SavePassword = ReadBoolLine(L(12));
    a.IncomingSsl = incomingSsl;
    a.SmtpSsl = smtpSsl;
    a.SmtpAuth = ReadBoolLine(L(15));
    a.LeaveOnServer = ReadBoolLine(L(16));
    a.Reserved1 = reserved1;
    a.Reserved2 = ReadBoolLine(L(18));
    a.IncomingFolder = L(19);
    a.AutoCheck = ReadBoolLine(L(20));
    a.Reserved3 = ReadBoolLine(L(21));
    a.Protocol = protocol;
    a.PreviewHeader = ReadBoolLine(L(23));
    a.Apop = ReadBoolLine(L(24));
    a.DeleteWhenDeleted = ReadBoolLine(L(25));
    a.DeleteAfterDays = deleteAfterDays;
    a.TempFolder = L(27);
    a.SentFolder = L(28);
    a.ToSendFolder = L(29);
    a.DeletedFolder = L(30);
    a.SpamFolder = L(31);
    // Cleared first so that a record used for several lookups does not collect the signatures of
    // earlier accounts.
    a.Signature.clear();
    for (int i = 0; i < b.signatureLines; ++i)
        a.Signature.append(L(kAccountBlockLines + i));
}

// Names match byte for byte. `name` must not refer to the AccountName of the same record, because
// the marker is written there before the comparison.
bool AccountStore::GetAccountByName(const QByteArray& name, TMailAccount& account) const
{
    LockGuard g(lock_);
    account.AccountName = kNoAccountName;
    for (const Block& b : walk()) {
        if (lines_[b.start] == name) {
            fill(b, account);
            return true;
        }
    }
    return false;
}

// `index` counts blocks in file order, not lines, and shifts when an account is saved, as saving
// moves its block to the end.
bool AccountStore::GetAccountByIndex(int index, TMailAccount& account) const
{
    LockGuard g(lock_);
    account.AccountName = kNoAccountName;
    const QList<Block> blocks = walk();
    if (index < 0 || index >= blocks.size())
        return false;
    fill(blocks[index], account);
    return true;
}

bool AccountStore::GetAccountByAddress(const QByteArray& address, TMailAccount& account) const
{
    LockGuard g(lock_);
    account.AccountName = kNoAccountName;
    const QByteArray wanted = address.toLower();
    for (const Block& b : walk()) {
        if (lines_[b.start + 2].toLower() == wanted) {
            fill(b, account);
            return true;
        }
    }
    return false;
}

bool AccountStore::GetAccountNameByAddress(const QByteArray& address, QByteArray& name) const
{
    LockGuard g(lock_);
    for (const Block& b : walk()) {
        if (lines_[b.start + 2].toLower() == address) {
            name = lines_[b.start];
            return true;
        }
    }
    return false;
}

int AccountStore::FindAccountIndex(const QByteArray& name) const
{
    LockGuard g(lock_);
    for (const Block& b : walk()) {
        if (lines_[b.start] == name)
            return b.start;
    }
    return -1;
}

int AccountStore::GetAccountMaxIndex() const
{
    LockGuard g(lock_);
    return int(walk().size()) - 1;
}

QList<QByteArray> AccountStore::ListAccountNames() const
{
    QList<QByteArray> names;
    {
        // The lock covers only the copying of the names; the sort works on the local list.
        LockGuard g(lock_);
        for (const Block& b : walk())
            names.append(lines_[b.start]);
    }
    std::stable_sort(names.begin(), names.end(), CaseInsensitiveLess);
    return names;
}

// The order here must mirror the line numbers in fill(). Line breaks are stripped from each text,
// since one kept inside a plain field would push the later lines of the block down by one; logins
// and passwords are stripped before they are scrambled.
ByteLines AccountStore::AccountToLines(const TMailAccount& a)
{
    auto T = [](const QByteArray& v) { return RemoveLineBreaks(v); };
    auto S = [&](const QByteArray& v) { return EncryptText(Key(), T(v)); };
    auto N = [](qint32 v) { return QByteArray::number(v); };
    ByteLines out;
    out << T(a.AccountName) << T(a.DisplayName) << T(a.MailAddress) << S(a.Login) << S(a.Password)
        << S(a.SmtpLogin) << S(a.SmtpPassword) << T(a.IncomingHost) << T(a.SmtpHost) << N(a.IncomingPort)
        << N(a.SmtpPort) << N(a.TimeOut) << BoolLine(a.SavePassword) << N(a.IncomingSsl) << N(a.SmtpSsl)
        << BoolLine(a.SmtpAuth) << BoolLine(a.LeaveOnServer) << N(a.Reserved1) << BoolLine(a.Reserved2)
        << T(a.IncomingFolder) << BoolLine(a.AutoCheck) << BoolLine(a.Reserved3) << N(a.Protocol)
        << BoolLine(a.PreviewHeader) << BoolLine(a.Apop) << BoolLine(a.DeleteWhenDeleted)
        << N(a.DeleteAfterDays) << T(a.TempFolder) << T(a.SentFolder) << T(a.ToSendFolder)
        << T(a.DeletedFolder) << T(a.SpamFolder) << N(qint32(a.Signature.size()));
    for (const QByteArray& line : a.Signature)
        out << T(line);
    return out;
}

// Runs under the caller's lock, so the lines cannot change while they are written.
WriteResult AccountStore::save() const
{
    if (SavesRefused(session_))
        return RefusedSave();
    return WriteLineFileAtomic(filePath_, lines_);
}

bool AccountStore::removeBlockLocked(const QByteArray& name)
{
    for (const Block& b : walk()) {
        if (lines_[b.start] == name) {
            lines_.remove(b.start, kAccountBlockLines + b.signatureLines);
            return true;
        }
    }
    return false;
}

WriteResult AccountStore::SaveAccount(const TMailAccount& account)
{
    // With the same name on both sides only one removal takes place.
    return ReplaceAccount(account.AccountName, account);
}

// Renaming A to B in a file holding A, C, B leaves C followed by the new B. On a damaged file this
// raises instead of returning a failed result.
WriteResult AccountStore::ReplaceAccount(const QByteArray& oldName, const TMailAccount& account)
{
    const TMailAccount copy = account;
    const ByteLines block = AccountToLines(copy);
    LockGuard g(lock_);
    const QByteArray name = RemoveLineBreaks(copy.AccountName);
    // Walked before anything changes: a damaged file raises here and is left as it was.
    walk();
    // Stored names have no line breaks, so the name to look for must be stripped the same way to
    // match.
    const QByteArray old = RemoveLineBreaks(oldName);
    removeBlockLocked(old);
    if (old != name)
        removeBlockLocked(name);
    lines_.append(block);
    return save();
}

WriteResult AccountStore::DeleteAccount(const QByteArray& name)
{
    LockGuard g(lock_);
    removeBlockLocked(name);
    return save();
}

bool AccountStore::anyLineEquals(int lineOfBlock, const QByteArray& value) const
{
    LockGuard g(lock_);
    for (const Block& b : walk()) {
        if (lines_[b.start + lineOfBlock] == value)
            return true;
    }
    return false;
}

// These numbers are the block lines that fill() reads into IncomingFolder, SentFolder and
// SpamFolder; all three must move together with the layout.
bool AccountStore::IsInboxFolder(const QByteArray& folder) const { return anyLineEquals(19, folder); }
bool AccountStore::IsSentFolder(const QByteArray& folder) const { return anyLineEquals(28, folder); }
bool AccountStore::IsSpamFolder(const QByteArray& folder) const { return anyLineEquals(31, folder); }

QByteArray AccountStore::GetAccountSummary() const
{
    LockGuard g(lock_);
    const QList<Block> blocks = walk();
    bool pop3 = false, imap = false, webDav = false, autoWithoutPwd = false;
    for (const Block& b : blocks) {
        // An account with another protocol number adds no word but is still counted. Two accounts
        // with protocols 1 and 0 give "2 Pop3 IMAP", whatever their order.
        const qint32 protocol = IntLine(lines_[b.start + 22], 22);
        pop3 |= protocol == 0;
        imap |= protocol == 1;
        webDav |= protocol == 2;
        autoWithoutPwd |= lines_[b.start + 20] == "True" && lines_[b.start + 12] != "True";
    }
    QByteArray out = QByteArray::number(blocks.size());
    if (pop3)
        out += " Pop3";
    if (imap)
        out += " IMAP";
    if (webDav)
        out += " WebDav";
    if (autoWithoutPwd)
        out += " Auto-Checkmail without pwd";
    return out;
}

QList<QByteArray> AccountStore::AccountsWithServerDeletion() const
{
    LockGuard g(lock_);
    QList<QByteArray> names;
    for (const Block& b : walk()) {
        // Only -1 means no deletion; 0 counts as a set number of days.
        if (IntLine(lines_[b.start + 26], 26) != -1)
            names << lines_[b.start];
    }
    return names;
}

void RebuildAccountLists(const AccountStore& store, LoginLists& lists, OrderedLock& folderCounterLock)
{
    ByteLines deleted, outbox, temp;
    const int max = store.GetAccountMaxIndex();
    for (int i = 0; i <= max; ++i) {
        TMailAccount a;
        // The store's lock is released between calls, so an account may have gone since the count
        // was taken; it is then skipped.
        if (!store.GetAccountByIndex(i, a))
            continue;
        deleted << a.DeletedFolder << a.AccountName;
        // The first account with a to-send folder decides its sent folder: (Out, Sent) followed by
        // (Out, Sent2) keeps only the first pair. Both entries are added together, which keeps
        // to-send folders at even positions.
        if (!outbox.contains(a.ToSendFolder))
            outbox << a.ToSendFolder << a.SentFolder;
        if (!temp.contains(a.TempFolder))
            temp << a.TempFolder;
    }
    // Taken only after the last read of the store, so this function never holds both locks, and a
    // damaged block raises before any list is replaced.
    LockGuard g(folderCounterLock);
    lists.deletedFolderPairs = deleted;
    lists.outboxSentPairs = outbox;
    lists.tempFolderList = temp;
}

bool IsToSendFolder(const ByteLines& outboxSentPairs, const QByteArray& folder)
{
    // Looking at the first occurrence is enough for lists made by RebuildAccountLists, which adds
    // no to-send folder that already stands earlier in the list.
    const qsizetype i = outboxSentPairs.indexOf(folder);
    return i >= 0 && i % 2 == 0;
}

QByteArray SentFolderOf(const ByteLines& outboxSentPairs, const QByteArray& toSendFolder)
{
    // Steps over whole pairs, so a sent folder of the same name is not mistaken for a to-send
    // folder.
    for (qsizetype i = 0; i + 1 < outboxSentPairs.size(); i += 2) {
        if (outboxSentPairs[i] == toSendFolder)
            return outboxSentPairs[i + 1];
    }
    return QByteArray();
}

bool IsDeletedFolder(const ByteLines& deletedFolderPairs, const QByteArray& folder)
{
    // Checks the even positions one by one, because an account name may equal a folder name: in
    // Trash, Bin, Bin, Work the first "Bin" is an account, the second a deleted folder.
    for (qsizetype i = 0; i < deletedFolderPairs.size(); i += 2) {
        if (deletedFolderPairs[i] == folder)
            return true;
    }
    return false;
}

}  // namespace vexo
