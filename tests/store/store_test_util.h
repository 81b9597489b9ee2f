#pragma once
// Helpers shared by the store tests: a scratch profile with its own locks and a record maker.

#include "core/base/fd_io.h"
#include "core/state/locks.h"
#include "core/store/mail_store.h"
#include "support/test_paths.h"

#include <QIODevice>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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

// A source that fails after giving `good` bytes (a broken download, a failing disk).
class FailingSource : public QIODevice {
public:
    explicit FailingSource(qint64 good) : good_(good) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        if (given_ >= good_)
            return -1;
        const qint64 n = std::min(max, good_ - given_);
        std::memset(data, 'g', size_t(n));
        given_ += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 good_;
    qint64 given_ = 0;
};

// Makes the file calls the hook picks fail, for the life of the object.
struct FaultScope {
    explicit FaultScope(FileFaultHook hook) { SetFileFaultHook(std::move(hook)); }
    ~FaultScope() { SetFileFaultHook({}); }
    FaultScope(const FaultScope&) = delete;
    FaultScope& operator=(const FaultScope&) = delete;
};

}  // namespace vexo::test
