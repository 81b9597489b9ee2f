#pragma once
// Pieces of a test profile that window and search tests share: a message made from its header
// lines and body, a mail filed into a store as the check files it, the account they log in with,
// and the folders with settings.

#include "core/base/linefile.h"
#include "core/charset/charset.h"
#include "core/mime/mime_message.h"
#include "core/profile/account_store.h"
#include "core/profile/folder_settings.h"
#include "core/profile/settings_file.h"
#include "core/state/app_state.h"
#include "core/state/locks.h"
#include "core/store/mail_store.h"
#include "support/program_fixture.h"
#include "support/test_paths.h"

#include <QDir>
#include <QList>

#include <gtest/gtest.h>

namespace vexo::test {

// A program folder ("program", with the shipped English.txt) and a data root ("root") in `home`,
// the profile folder made; the settings a login of the tests starts with: no tip of the day, no
// store scan, the inbox shown.
inline Settings PrepareProgramAndProfile(AppState& app, const ScratchHome& home, const QString& profile)
{
    PrepareProgramFolders(app, home);
    QDir().mkpath(profile);
    Settings settings = Settings::Defaults(app.programFolder);
    settings.showTipOfTheDay = false;
    settings.scanStoreAtStart = false;
    settings.currentFolder = "Inbox\\";
    return settings;
}

// A message from its header lines and body; CR LF line ends.
inline QByteArray Message(const QByteArray& headers, const QByteArray& body)
{
    return "From: Alice <alice@example.org>\r\nTo: bob@example.org\r\nMIME-Version: 1.0\r\n" + headers + "\r\n" + body;
}

// Files `raw` as the check does: the message stored whole (and as a light copy when it has
// attachments), the subject decoded from its header field, the record put into the index. The
// other fields come from `m`; the stored record is returned.
inline TMailFile FileMessage(MailStore& store, const QByteArray& raw, TMailFile m)
{
    auto msg = MimeMessage::parse(raw);
    m.Subject = RemoveLineBreaks(DecodeHeader(RemoveLineBreaks(msg->rawHeader("Subject")).trimmed(), msg->charset()));
    m.Charset = msg->charset();
    QString err;
    EXPECT_TRUE(store.StoreMessage(m, *msg, &err)) << err.toStdString();
    LockGuard g(store.locks().mailIndex);
    store.InsertMailHead(m, IndexSave::None);
    return m;
}

// The account "Acc" of bob@example.org with its folders.
inline TMailAccount TestAccount()
{
    TMailAccount account;
    account.AccountName = "Acc";
    account.MailAddress = "bob@example.org";
    account.IncomingFolder = "Inbox\\";
    account.SentFolder = "Sent\\";
    account.ToSendFolder = "Outbox\\";
    account.DeletedFolder = "Deleted\\";
    account.SpamFolder = "Spam\\";
    return account;
}

// MailAccount.dat of the profile folder `profile` (ending in "/") with one account.
inline void WriteTestAccount(const QString& profile, const TMailAccount& account = TestAccount())
{
    ASSERT_TRUE(WriteLineFileAtomic(profile + QLatin1String(kMailAccountFile), AccountStore::AccountToLines(account)));
}

// FolderSettings.dat with default settings for each folder.
inline void WriteFolderSettings(const QString& profile, const QList<QByteArray>& folders)
{
    FolderSettingsStore store(profile + QLatin1String(kFolderSettingsFile));
    for (const QByteArray& f : folders) {
        TFolder t;
        t.FolderPath = f;
        ASSERT_TRUE(store.SaveFolderSettings(t));
    }
}

}  // namespace vexo::test
