#pragma once
// Helpers shared by the store tests: a scratch profile with its own locks and a record maker.

#include "core/state/locks.h"
#include "core/store/mail_store.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <memory>

namespace vexo::test {

struct StoreFixture {
    ScratchHome home;
    ProgramLocks locks;
    QString folder() const { return home.path() + QStringLiteral("/profile/"); }
    std::unique_ptr<MailStore> open(const QByteArray& password = QByteArray())
    {
        auto s = std::make_unique<MailStore>(folder(), password, locks);
        QString err;
        if (!s->Open(&err))
            ADD_FAILURE() << err.toStdString();
        return s;
    }
};

inline TMailFile MakeMail(const QByteArray& id, double date, const QByteArray& subject = "Hello",
                          const QByteArray& folder = "Inbox\\")
{
    TMailFile m;
    m.Subject = subject;
    m.ToAddress = "bob@example.org";
    m.MailDate = date;
    m.FromAddress = "alice@example.org";
    m.Account = "Work";
    m.Folder = folder;
    m.MailId = id;
    m.Charset = "utf-8";
    return m;
}

}  // namespace vexo::test
