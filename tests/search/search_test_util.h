#pragma once
// Helpers of the search tests: a scratch profile whose mails are filed as the check files them
// (the message stored whole and, when it has attachments, as a light copy; the subject and
// sender decoded from their header fields), and a synchronous search.

#include "support/test_profile.h"
#include "upkeep/upkeep_test_util.h"

#include "core/charset/charset.h"
#include "core/mime/mime_message.h"
#include "mainwindow/search/mail_search.h"

#include <QDateTime>

namespace vexo::test {

struct SearchProfile {
    StoreFixture fx;
    std::unique_ptr<MailStore> store;
    FakeMailState state;
    int next = 0;

    explicit SearchProfile(const QByteArray& password = "pw")
    {
        store = fx.open(password);
        state.locks = &fx.locks;
    }

    // Files a message: subject from its Subject field (encoded words decoded), the rest as given.
    TMailFile file(const QByteArray& raw, const QByteArray& folder = "Inbox\\", QList<QByteArray> attachments = {},
                   const QByteArray& to = "bob@example.org", const QByteArray& from = "alice@example.org")
    {
        TMailFile m;
        m.ToAddress = to;
        m.FromAddress = from;
        m.MailDate = 45000 + (++next) / 8.0;
        m.Account = "Work";
        m.Folder = folder;
        m.MailId = "1000<" + QByteArray::number(next) + "@test>";
        m.Attachments = attachments;
        return FileMessage(*store, raw, m);
    }

    // A plain mail with a subject and body of ASCII text.
    TMailFile plain(const QByteArray& subject, const QByteArray& body, const QByteArray& folder = "Inbox\\",
                    QList<QByteArray> attachments = {})
    {
        return file(Message("Subject: " + subject + "\r\nContent-Type: text/plain; charset=us-ascii\r\n", body + "\r\n"),
                    folder, attachments);
    }
};

// The IDs a search finds, in the order it delivers them.
inline QList<QByteArray> FoundIds(MailStore& store, const SearchQuery& q, MailStateAccess* state = nullptr,
                                  SearchOutcome* outcome = nullptr, QList<SearchHit>* hits = nullptr)
{
    QList<QByteArray> ids;
    SearchSinks sinks;
    sinks.hits = [&](QList<SearchHit>&& batch) {
        for (const SearchHit& h : batch) {
            ids << h.mail.MailId;
            if (hits)
                hits->append(h);
        }
    };
    const SearchOutcome o = RunMailSearch(store, state, q, sinks);
    if (outcome)
        *outcome = o;
    return ids;
}

inline SearchQuery Words(const QString& text, bool headersOnly = false, const QByteArray& folder = QByteArray())
{
    SearchQuery q;
    q.mode = SearchMode::Words;
    q.text = text;
    q.headersOnly = headersOnly;
    q.folder = folder;
    return q;
}

}  // namespace vexo::test
