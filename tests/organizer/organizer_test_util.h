#pragma once
// Shared pieces of the organizer tests: a scripted UserPrompt and a profile with an open contact
// book.

#include "core/login/collected_addresses.h"
#include "core/profile/contact_store.h"
#include "core/profile/option_lists.h"
#include "core/state/session.h"
#include "core/state/user_prompt.h"
#include "organizer/calendar_store.h"
#include "organizer/contact_book.h"
#include "support/test_paths.h"

#include <QStringList>
#include <deque>
#include <memory>
#include <optional>

namespace vexo::test {

// Answers questions and input boxes from a script, in order, and records what was asked. A
// question beyond the script is answered No and an input box beyond it is cancelled.
class ScriptedPrompt : public UserPrompt {
public:
    std::deque<PromptAnswer> answers;
    std::deque<std::optional<QString>> texts;  // nothing: the input box is cancelled
    QStringList asked;                          // question texts, then "input: caption/label/start"
    QStringList informed;

    PromptAnswer ask(const QString& text, PromptButtons buttons) override
    {
        if (buttons == PromptButtons::Ok) {
            informed << text;
            return PromptAnswer::Ok;
        }
        asked << text;
        if (answers.empty())
            return PromptAnswer::No;
        const PromptAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    bool askText(const QString& caption, const QString& label, QString& text) override
    {
        asked << QStringLiteral("input: %1/%2/%3").arg(caption, label, text);
        if (texts.empty() || !texts.front()) {
            if (!texts.empty())
                texts.pop_front();
            return false;
        }
        text = *texts.front();
        texts.pop_front();
        return true;
    }
};

// A profile folder with Contact.dat open and a contact book over it.
struct ContactsProfile {
    explicit ContactsProfile(const QByteArray& password = QByteArray())
        : session(App(), home.path(), password), collected(session), store(session)
    {
        store.Open();
        book = std::make_unique<ContactBook>(store, collected, session, lists);
    }

    ContactRecord record(int index)
    {
        ContactRecord r;
        store.ReadRecord(index, r);
        return r;
    }
    QList<QByteArray> names()
    {
        QList<ContactRecord> all;
        store.Walk(all);
        QList<QByteArray> out;
        for (const auto& r : all)
            out << r.name();
        return out;
    }

    ScratchHome home;
    Session session;
    CollectedAddressList collected;
    ContactStore store;
    OptionLists lists;
    std::unique_ptr<ContactBook> book;
};

inline ContactEditorFields Fields(const QString& name, const QString& mail, const QString& company = QString())
{
    ContactEditorFields f;
    f.name = name;
    f.mail = mail;
    f.company = company;
    return f;
}

// An entry of an hour from `start`.
inline CalendarEntryValues CalendarEntryAt(const QString& title, const QDateTime& start,
                                           RepeatKind kind = RepeatKind::Once, bool remind = true,
                                           const QString& note = QString())
{
    CalendarEntryValues v;
    v.title = title;
    v.start = start;
    v.end = start.addSecs(3600);
    v.kind = kind;
    v.remind = remind;
    v.note = note;
    return v;
}

// A profile folder with a calendar over an empty CalendarEntryList.
struct CalendarProfile {
    ScratchHome home;
    ByteLines lines;
    CalendarStore store{lines, home.path()};
    ByteLines file() const { return SplitLines(home.read("Calendar.dat")); }
};

}  // namespace vexo::test
