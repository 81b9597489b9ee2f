#pragma once
// A profile on disk for the options tests: Setup.ini (with the start password's verifier), a mail
// store of N mails and a contact file of M contacts, all keyed with the profile's password, and
// the login that opens it the way the program does (OpenUserData). Every mail and contact is
// remembered, so a test can read them all back after the password changed.

#include "core/base/linefile.h"
#include "core/login/user_data.h"
#include "core/profile/contact_store.h"
#include "core/profile/settings_file.h"
#include "core/profile/start_password.h"
#include "core/state/app_state.h"
#include "core/state/session.h"
#include "core/store/mail_store.h"
#include "support/scripted_dialogs.h"
#include "support/test_paths.h"

#include <QDir>
#include <QMap>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <memory>

namespace vexo::test {

struct StoredMail {
    TMailFile head;
    QByteArray source;
};

// A mail source of about `size` bytes, different for every number, crossing chunk borders.
inline QByteArray ProfileMailSource(int n, int size)
{
    QByteArray s = "From: Sender " + QByteArray::number(n % 13) + " <s" + QByteArray::number(n % 13)
        + "@example.org>\r\nSubject: Mail number " + QByteArray::number(n) + "\r\n\r\n";
    for (int line = 0; s.size() < size; ++line)
        s += "Line " + QByteArray::number(line) + " of mail " + QByteArray::number(n) + ": \xC3\xA4\xC3\xB6 \x7F\x01 text\r\n";
    s.truncate(size);
    return s;
}

inline ContactRecord ProfileContact(int n)
{
    ContactRecord r;
    r.setField(ContactField::Name, "Contact " + QByteArray::number(n));
    r.setField(ContactField::Mail, "contact" + QByteArray::number(n) + "@example.org");
    r.setField(ContactField::City, "M\xFCnchen");
    r.setField(ContactField::Phone, "+49 89 " + QByteArray::number(1000 + n));
    r.setField(ContactField::Note, "Note ~ with all printable: !\"#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}~");
    return r;
}

class ProfileFixture {
public:
    ScratchHome home;
    AppState app;
    QString folder;
    QMap<QByteArray, StoredMail> mails;  // by mail ID
    QList<ContactRecord> contacts;        // in file order, in clear

    explicit ProfileFixture(const QString& user = QStringLiteral("Anna"))
    {
        app.dataRoot = home.path();
        app.programFolder = home.file(QStringLiteral("program"));
        folder = home.file(user) + QLatin1Char('/');
        QDir().mkpath(folder);
    }

    // Settings, store and contacts keyed with `password`.
    void build(const QByteArray& password, int mailCount, int contactCount, quint32 seed = 7)
    {
        Settings s = Settings::Defaults(app.programFolder);
        s.showTipOfTheDay = false;
        s.startPasswordLine = MakeStartPasswordVerifier(password);
        ASSERT_TRUE(SaveSettings(folder, s));
        QRandomGenerator rng(seed);
        MailStore store(folder, password, app.locks);
        QString error;
        ASSERT_TRUE(store.Open(&error)) << error.toStdString();
        for (int i = 0; i < mailCount; ++i) {
            StoredMail m;
            m.head.Subject = "Mail number " + QByteArray::number(i);
            m.head.ToAddress = "me@example.org";
            m.head.FromAddress = "s" + QByteArray::number(i % 13) + "@example.org";
            m.head.Account = "Work";
            m.head.Folder = i % 3 ? "Inbox\\" : "Inbox\\Lists\\";
            m.head.MailId = "id-" + QByteArray::number(i);
            m.head.MailDate = 45000 + i / 10.0;
            m.head.Charset = "utf-8";
            // Most mails small, a few larger than many chunks.
            m.source = ProfileMailSource(i, i % 97 == 0 ? 60000 + int(rng.bounded(40000)) : 300 + int(rng.bounded(4000)));
            ASSERT_TRUE(store.AppendStreamToMailDat(m.head, m.source, &error)) << error.toStdString();
            LockGuard g(app.locks.mailIndex);
            store.InsertMailHead(m.head, IndexSave::None);
            mails.insert(m.head.MailId, m);
        }
        ASSERT_TRUE(store.Close().ok);
        ContactStore book(folder, password);
        ASSERT_TRUE(book.Open());
        for (int i = 0; i < contactCount; ++i) {
            contacts << ProfileContact(i);
            ASSERT_TRUE(book.WriteRecord(i, contacts.back())) << book.lastError().toStdString();
        }
        book.Close();
    }

    struct Login {
        std::unique_ptr<Session> session;
        std::unique_ptr<UserData> data;
        OpenUserDataResult result;
        bool opened() const { return result.opened(); }
    };
    // The login's opening of the profile with a typed password.
    Login open(const QByteArray& typed)
    {
        Login l;
        l.session = std::make_unique<Session>(app, folder, QByteArray());
        l.data = std::make_unique<UserData>(*l.session);
        ProgramUserDataHooks hooks;
        ScriptedPrompt prompt;
        l.result = OpenUserData(*l.data, typed, hooks, prompt);
        return l;
    }

    // Every mail and contact reads back as it was stored.
    void expectEverythingReadable(Login& login)
    {
        ASSERT_TRUE(login.opened());
        MailStore& store = *login.data->mailStore;
        int seen = 0;
        LockGuard g(app.locks.mailIndex);
        ASSERT_EQ(store.mailHeadCount(), mails.size());
        for (int i = 0; i < store.mailHeadCount(); ++i) {
            TMailFile m;
            ASSERT_TRUE(store.DecodeMailHead(store.mailHeadAt(i), m));
            const auto it = mails.constFind(m.MailId);
            ASSERT_NE(it, mails.constEnd()) << m.MailId.constData();
            EXPECT_EQ(m.Subject, it->head.Subject);
            EXPECT_EQ(m.Folder, it->head.Folder);
            QByteArray source;
            QString error;
            ASSERT_TRUE(store.LoadMailSourceText(m, source, &error)) << error.toStdString();
            EXPECT_EQ(source, it->source) << m.MailId.constData();
            ++seen;
        }
        EXPECT_EQ(seen, mails.size());
        QList<ContactRecord> read;
        ASSERT_TRUE(login.data->contacts->Walk(read));
        ASSERT_EQ(read.size(), contacts.size());
        for (int i = 0; i < read.size(); ++i)
            EXPECT_EQ(read[i].bytes(), contacts[i].bytes()) << "contact " << i;
    }

    QByteArray setupLine(int line) const
    {
        ByteLines lines;
        ReadLineFile(folder + QStringLiteral("Setup.ini"), lines);
        return lines.value(line);
    }
    bool exists(const char* name) const { return QFileInfo::exists(folder + QLatin1String(name)); }
};

}  // namespace vexo::test
