#pragma once
// Helpers of the upkeep tests: a scratch profile with a store, a scripted prompt, an in-memory
// unread registry with folder counters, and a mail maker that writes full and light copies.

#include "store/store_test_util.h"

#include "core/base/daynumber.h"
#include "core/state/locks.h"
#include "core/texts/message_texts.h"
#include "core/upkeep/upkeep_context.h"

#include <QDir>
#include <QFile>
#include <QMap>

#include <optional>

#include <gtest/gtest.h>

namespace vexo::test {

class ScriptedPrompt : public UserPrompt {
public:
    // The program's English message texts are the ones the upkeep shows.
    ScriptedPrompt() { InitMessageTexts(); }
    QStringList asked;
    QList<PromptAnswer> answers;  // taken in order for Yes/No questions; No when none is left
    PromptAnswer ask(const QString& text, PromptButtons buttons) override
    {
        asked << text;
        if (buttons == PromptButtons::Ok)
            return PromptAnswer::Ok;
        return answers.isEmpty() ? PromptAnswer::No : answers.takeFirst();
    }
};

struct FakeMailState : MailStateAccess {
    struct Entry {
        QByteArray subject, from, date, id;
    };
    QList<Entry> unread;
    QMap<QByteArray, int> counts;
    // When set, the locks the real registry and tree take (the lock check aborts on a wrong order).
    ProgramLocks* locks = nullptr;
    bool FindUnreadEntryLocked(const QByteArray& subject, const QByteArray& from, const QByteArray& date,
                               const QByteArray& id, bool remove) override
    {
        std::optional<LockGuard> state, file;
        if (locks) {
            state.emplace(locks->mailState);
            if (remove)
                file.emplace(locks->stateFile);
        }
        for (qsizetype i = 0; i < unread.size(); ++i) {
            const Entry& e = unread.at(i);
            if (e.subject == subject && e.from == from && e.date == date && e.id == id) {
                if (remove)
                    unread.removeAt(i);
                return true;
            }
        }
        return false;
    }
    void AddToFolderCount(const QByteArray& folder, int delta) override
    {
        std::optional<LockGuard> tree;
        if (locks)
            tree.emplace(locks->folderTree);
        counts[folder] += delta;
    }
    void markUnread(const TMailFile& m) { unread.append({m.Subject, m.FromAddress, FormatDayNumber(m.MailDate), m.MailId}); }
};

// A source of `size` bytes that is different for every id.
inline QByteArray Source(const QByteArray& id, int size)
{
    QByteArray s = "Subject: " + id + "\r\n\r\n";
    while (s.size() < size)
        s += id + " line of text " + QByteArray::number(s.size()) + "\r\n";
    s.truncate(size);
    return s;
}

struct Stored {
    TMailFile mail;
    QByteArray full, light;  // light empty: the light copy is the full copy
};

// Appends the full copy (and the light copy as a second area) and inserts the record.
inline Stored AddMail(MailStore& store, TMailFile m, const QByteArray& full, const QByteArray& light = QByteArray())
{
    QString err;
    EXPECT_TRUE(store.AppendStreamToMailDat(m, full, &err)) << err.toStdString();
    if (!light.isEmpty()) {
        TMailFile l;
        EXPECT_TRUE(store.AppendStreamToMailDat(l, light, &err)) << err.toStdString();
        m.LightStart = l.FullStart;
        m.LightChunks = l.FullChunks;
        m.LightRemainder = l.FullRemainder;
    }
    LockGuard g(store.locks().mailIndex);
    store.InsertMailHead(m, IndexSave::Full);
    return Stored{m, full, light};
}

// The IDs of the index, newest first.
inline QList<QByteArray> Ids(MailStore& store)
{
    QList<QByteArray> out;
    LockGuard g(store.locks().mailIndex);
    for (int i = 0; i < store.mailHeadCount(); ++i)
        out << store.MailHeadLine(store.mailHeadAt(i), 6);
    return out;
}

inline bool ReadBack(MailStore& store, const QByteArray& id, TMailFile& out)
{
    LockGuard g(store.locks().mailIndex);
    for (int i = 0; i < store.mailHeadCount(); ++i)
        if (store.MailHeadLine(store.mailHeadAt(i), 6) == id)
            return store.DecodeMailHead(store.mailHeadAt(i), out);
    return false;
}

// Every stored mail of `mails` that the index holds reads back with its full and light bytes.
inline void ExpectBodies(MailStore& store, const QList<Stored>& mails)
{
    for (const Stored& s : mails) {
        TMailFile m;
        if (!ReadBack(store, s.mail.MailId, m))
            continue;
        QByteArray full, light;
        EXPECT_TRUE(store.LoadMailSourceText(m, full)) << s.mail.MailId.constData();
        EXPECT_TRUE(store.LoadMailLightText(m, light)) << s.mail.MailId.constData();
        EXPECT_EQ(full, s.full) << s.mail.MailId.constData();
        EXPECT_EQ(light, s.light.isEmpty() ? s.full : s.light) << s.mail.MailId.constData();
    }
}

inline QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace vexo::test
