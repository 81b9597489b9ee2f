#pragma once
// Helpers of the folder-tree and message-list tests: a profile folder with a mail store, the
// unread and server-delete registries and the folder settings, all on disk and open.

#include "store/store_test_util.h"

#include "core/base/daynumber.h"
#include "core/profile/folder_settings.h"
#include "core/profile/mail_state.h"

#include <QDir>

namespace vexo::test {

// A mail of the tests: the store's test record with the fields the panes show.
inline TMailFile PaneMail(const QByteArray& id, double date, const QByteArray& folder, const QByteArray& subject = "Hello",
                          const QByteArray& from = "alice@example.org")
{
    TMailFile m = MakeMail(id, date, subject, folder);
    m.FromAddress = from;
    return m;
}

struct PaneProfile : StoreFixture {
    std::unique_ptr<MailStore> store;
    std::unique_ptr<MailStateRegistries> registries;
    std::unique_ptr<FolderSettingsStore> folders;

    PaneProfile()
    {
        QDir().mkpath(folder());
        store = open();
        registries = std::make_unique<MailStateRegistries>(folder(), locks);
        folders = std::make_unique<FolderSettingsStore>(folder() + QLatin1String(kFolderSettingsFile));
    }

    // Stores the mail (a small body, the record at the top of the index); `mail` gets the
    // stored record's values.
    void add(TMailFile& mail)
    {
        const QByteArray body = "Subject: " + mail.Subject + "\r\n\r\n" + mail.MailId + " body\r\n";
        QString err;
        EXPECT_TRUE(store->AppendStreamToMailDat(mail, body, &err)) << err.toStdString();
        LockGuard g(store->locks().mailIndex);
        store->InsertMailHead(mail, IndexSave::None);
    }
    TMailFile add(const QByteArray& id, double date, const QByteArray& folder, bool unread = false)
    {
        TMailFile m = PaneMail(id, date, folder, "Subject " + id);
        add(m);
        if (unread)
            EXPECT_TRUE(registries->AddUnreadEntry(m));
        return m;
    }
    void addFolder(const QByteArray& path, bool countAll = false)
    {
        TFolder f;
        f.FolderPath = path;
        f.CountAll = countAll;
        EXPECT_TRUE(folders->SaveFolderSettings(f));
    }
    // The four lines of a mail's unread entry.
    static ByteLines UnreadEntry(const TMailFile& m)
    {
        return {m.Subject, m.FromAddress, FormatDayNumber(m.MailDate), m.MailId};
    }
};

}  // namespace vexo::test
