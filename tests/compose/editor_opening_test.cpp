// What an editor window opens with, for each mode, worked out over a real store of a profile:
// quoting of plain and HTML mails, templates, replies' bookkeeping, reply-all recipients,
// attachments of a forward, send again, and new mails addressed from outside.
#include "compose/editor/editor_opening.h"
#include "compose/editor/html_to_text.h"
#include "core/login/collected_addresses.h"
#include "core/profile/account_store.h"
#include "core/profile/option_lists.h"
#include "core/state/global_lists.h"
#include "core/state/session.h"
#include "core/store/mail_store.h"
#include "support/test_paths.h"

#include <QFileInfo>
#include <QUrl>
#include <gtest/gtest.h>

using namespace vexo;

namespace {

QByteArray Png()
{
    return QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
}

const QByteArray kPlainMail =
    "From: \"Ann\" <Ann@X.org>\r\nTo: me@own.org\r\nSubject: Hello\r\nMessage-ID: <m1@x.org>\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n\r\nLine <one> & \"more\"\r\n\r\nGr\xc3\xbc\xc3\x9f" "e\r\n";

QByteArray HtmlMail()
{
    return "From: ann@x.org\r\nTo: me@own.org\r\nSubject: Pictures\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/related; boundary=\"rel\"\r\n\r\n--rel\r\n"
           "Content-Type: text/html; charset=iso-8859-1\r\n\r\n"
           "<html><head><style>body{color:red}</style></head><body onload=\"steal()\">"
           "<p id=t>Gr\xfc\xdf" "e <b>there</b></p><img id=pic src=\"cid:pic1@x\">"
           "<script>alert('run')</script><img src=\"http://tracker.example/p.gif\" onerror=\"alert(2)\">"
           "<a href=\"javascript:alert(3)\">x</a></body></html>\r\n"
           "--rel\r\nContent-Type: image/png; name=\"image001.png\"\r\nContent-Transfer-Encoding: base64\r\n"
           "Content-ID: <pic1@x>\r\n\r\n" + Png().toBase64() + "\r\n--rel--\r\n";
}

QByteArray AttachmentMail()
{
    QByteArray m = "From: ann@x.org\r\nTo: me@own.org\r\nSubject: Files\r\nMIME-Version: 1.0\r\n"
                   "Content-Type: multipart/mixed; boundary=\"mix\"\r\n\r\n--mix\r\n"
                   "Content-Type: text/plain; charset=utf-8\r\n\r\nsee the files\r\n";
    for (const char* name : {"x.pdf", "../../y.png"})
        m += QByteArray("--mix\r\nContent-Type: application/octet-stream; name=\"") + name + "\"\r\n"
             "Content-Disposition: attachment; filename=\"" + name + "\"\r\n\r\ncontent of " + name + "\r\n";
    return m + "--mix--\r\n";
}

class EditorOpeningTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        session = std::make_unique<Session>(app, home.path(), QByteArray());
        store = std::make_unique<MailStore>(*session);
        ASSERT_TRUE(store->Open());
        accounts = std::make_unique<AccountStore>(*session);
        TMailAccount work;
        work.AccountName = "Work";
        work.DisplayName = "Me";
        work.MailAddress = "me@own.org";
        work.Signature = {"-- ", "Me"};
        ASSERT_TRUE(accounts->SaveAccount(work));
        collected = std::make_unique<CollectedAddressList>(*session);
        collected->AddCollectedAddress("zed@x.org");
        collected->AddCollectedAddress("amy@x.org");

        ctx.store = store.get();
        ctx.locks = &session->locks();
        ctx.accounts = accounts.get();
        ctx.collectedAddresses = collected.get();
        ctx.trustedSenders = &session->lists().trustedSenderList;
        ctx.newTemplate = BuiltInNewTemplate();
        ctx.replyTemplate = BuiltInReplyTemplate();
        ctx.forwardTemplate = BuiltInForwardTemplate();
        ctx.options.defaultAccountName = "Work";
        ctx.templateContext.now = 46000.5;
        ctx.templateContext.longTimeFormat = QStringLiteral("hh:mm:ss");
        ctx.render.dataFolder = home.path();
    }

    MailKey Store(const QByteArray& source, const QByteArray& subject, const QList<QByteArray>& attachments = {},
                  const QByteArray& mailId = "1001<m1@x.org>")
    {
        TMailFile m;
        m.Subject = subject;
        m.ToAddress = "me@own.org";
        m.MailDate = 45000 + (++stored);
        m.FromAddress = "\"ann\" <ann@x.org>";
        m.Account = "Work";
        m.Folder = "Inbox\\";
        m.MailId = mailId;
        m.OtherRecipients = "B@x.org; C@x.org; ";
        m.IsHtml = source.contains("text/html");
        for (auto it = attachments.rbegin(); it != attachments.rend(); ++it)
            m.Attachments.append(*it);
        EXPECT_TRUE(store->AppendStreamToMailDat(m, source));
        LockGuard guard(session->locks().mailIndex);
        store->InsertMailHead(m, IndexSave::None);
        return MailKey::of(m);
    }

    QString Text(const EditorContent& c) const { return HtmlToMailText(c.page); }

    test::ScratchHome home;
    AppState app;
    std::unique_ptr<Session> session;
    std::unique_ptr<MailStore> store;
    std::unique_ptr<AccountStore> accounts;
    std::unique_ptr<CollectedAddressList> collected;
    EditorOpeningContext ctx;
    int stored = 0;
};

}  // namespace

TEST_F(EditorOpeningTest, ReplyToAPlainMailQuotesItUnderTheTemplate)
{
    const MailKey key = Store(kPlainMail, "Hello");
    const EditorContent c = PrepareMailEditor(ctx, 0, key, emReply, QByteArray());
    ASSERT_TRUE(c.opened);
    EXPECT_EQ(c.subject, QStringLiteral("Re: Hello"));
    EXPECT_EQ(c.recipient, QStringLiteral("ann@x.org"));
    EXPECT_EQ(c.answeredMail.MailId, QByteArray("1001<m1@x.org>"));
    EXPECT_EQ(c.references, QByteArray("<m1@x.org>"));
    EXPECT_EQ(c.account, QStringLiteral("Work"));
    EXPECT_TRUE(c.plainText);      // a plain mail, a plain template
    EXPECT_FALSE(c.ccBccShown);
    // The quote is the mail's text escaped, with a line break per line.
    EXPECT_TRUE(c.page.contains(QStringLiteral("Line &lt;one&gt; &amp; &quot;more&quot;<BR>"))) << c.page.toStdString();
    EXPECT_FALSE(c.page.contains(QLatin1String("[%QuotedText%]")));
    const QString text = Text(c);
    EXPECT_TRUE(text.contains(QStringLiteral("From: ann@x.org")));
    EXPECT_TRUE(text.contains(QStringLiteral("Line <one> & \"more\"\n\nGr\u00fc\u00dfe"))) << text.toStdString();
    EXPECT_TRUE(QFileInfo::exists(EditorTempFile(home.path(), 0)));
    EXPECT_EQ(c.recipientChoices, (QList<QByteArray>{"amy@x.org", "zed@x.org"}));

    // "Quote whole mail." off: the template alone, the marker replaced by nothing.
    ctx.options.quoteWholeMail = false;
    const EditorContent bare = PrepareMailEditor(ctx, 1, key, emReply, QByteArray());
    EXPECT_TRUE(Text(bare).contains(QStringLiteral("Subject: Hello")));
    EXPECT_FALSE(Text(bare).contains(QStringLiteral("Line")));
    EXPECT_FALSE(bare.page.contains(QLatin1String("[%QuotedText%]")));

    // Autofill off: the recipient drop-down stays empty.
    ctx.options.autofillAddresses = false;
    EXPECT_FALSE(PrepareMailEditor(ctx, 1, key, emReply, QByteArray()).fillRecipientChoices);
}

TEST_F(EditorOpeningTest, ReplyToAnHtmlMailQuotesItsBodyWithoutAnythingThatRuns)
{
    const MailKey key = Store(HtmlMail(), "Pictures", {"image001.png"}, "1002");
    const EditorContent c = PrepareMailEditor(ctx, 3, key, emReply, QByteArray());
    ASSERT_TRUE(c.opened);
    EXPECT_FALSE(c.plainText);
    EXPECT_TRUE(c.references.isEmpty());   // the mail had no Message-ID
    EXPECT_TRUE(c.page.contains(QStringLiteral("Gr\u00fc\u00dfe <b>there</b>"))) << c.page.toStdString();
    for (const char* gone : {"<script", "alert", "onload", "onerror", "javascript", "steal", "<style"})
        EXPECT_FALSE(c.page.contains(QLatin1String(gone), Qt::CaseInsensitive)) << gone;
    // The picture lies in temp and the page shows it by its full path, which the page serves.
    ASSERT_EQ(c.relatedFiles.size(), 1);
    const QString picture = c.relatedFiles.front();
    EXPECT_TRUE(QFileInfo(picture).isFile());
    EXPECT_TRUE(picture.startsWith(home.path()));
    EXPECT_EQ(c.pageFiles, c.relatedFiles);
    EXPECT_TRUE(c.page.contains(QStringLiteral("src=\"") + QString::fromLatin1(QUrl::toPercentEncoding(picture, "/"))))
        << c.page.toStdString();
    // The remote picture stays in the page: the browser's policy decides whether it loads.
    EXPECT_TRUE(c.page.contains(QStringLiteral("http://tracker.example/p.gif")));
    EXPECT_FALSE(c.trustedSender);
    session->lists().trustedSenderList.append("ann@x.org");
    EXPECT_TRUE(PrepareMailEditor(ctx, 3, key, emReply, QByteArray()).trustedSender);

    // "Show never html eMails." with the whole mail quoted: the text of the mail, no markup.
    ctx.options.neverShowHtml = true;
    const EditorContent asText = PrepareMailEditor(ctx, 3, key, emReply, QByteArray());
    EXPECT_FALSE(asText.page.contains(QLatin1String("<b>there</b>")));
    EXPECT_FALSE(asText.page.contains(QLatin1String("[%QuotedText%]")));
    EXPECT_TRUE(Text(asText).contains(QStringLiteral("Gr\u00fc\u00dfe there"))) << Text(asText).toStdString();
    EXPECT_TRUE(asText.plainText);
}

TEST_F(EditorOpeningTest, ReplyToAllPutsTheOtherRecipientsIntoCc)
{
    const MailKey key = Store(kPlainMail, "Hello");
    const EditorContent c = PrepareMailEditor(ctx, 0, key, emReplyAll, QByteArray());
    EXPECT_TRUE(c.ccBccShown);
    EXPECT_EQ(c.recipient, QStringLiteral("ann@x.org"));
    EXPECT_EQ(c.cc, QStringLiteral("b@x.org; c@x.org; me@own.org; "));
    EXPECT_EQ(c.answeredMail.MailId, QByteArray("1001<m1@x.org>"));

    // A sent copy whose stored source keeps its Bcc header: its Bcc recipients stay hidden.
    const QByteArray sent = "From: me@own.org\r\nTo: ann@x.org\r\nCc: b@x.org\r\nBcc: c@x.org\r\nSubject: Sent\r\n"
                            "Content-Type: text/plain\r\n\r\nhi\r\n";
    const EditorContent again = PrepareMailEditor(ctx, 0, Store(sent, "Sent"), emReplyAll, QByteArray());
    EXPECT_EQ(again.cc, QStringLiteral("b@x.org; me@own.org; "));
}

TEST_F(EditorOpeningTest, ForwardCarriesCopiesOfTheAttachmentsBehindTheTemplatesFiles)
{
    home.write("z.txt", "template file");
    ctx.forwardTemplate = BuiltInForwardTemplate() + QStringLiteral("[%AttachFile{") + home.file("z.txt") + QStringLiteral("}%]");
    const MailKey key = Store(AttachmentMail(), "Files", {"x.pdf", "y.png"});
    const EditorContent c = PrepareMailEditor(ctx, 0, key, emForward, QByteArray());
    EXPECT_EQ(c.subject, QStringLiteral("Fw: Files"));
    EXPECT_TRUE(c.recipient.isEmpty());
    EXPECT_TRUE(c.references.isEmpty());
    EXPECT_TRUE(c.answeredMail.MailId.isEmpty());
    const QStringList parts = c.attachments.split(QStringLiteral("; "), Qt::SkipEmptyParts);
    ASSERT_EQ(parts.size(), 3) << c.attachments.toStdString();
    EXPECT_EQ(parts[0], home.file("z.txt"));
    // The copies lie in temp under cleaned names: no folder part of the mail's names survives.
    const QString temp = QFileInfo(home.path() + QStringLiteral("/temp")).canonicalFilePath();
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(QFileInfo(parts[i]).canonicalPath(), temp) << parts[i].toStdString();
        EXPECT_TRUE(QFileInfo(parts[i]).isFile());
    }
    EXPECT_TRUE(parts[1].endsWith(QLatin1String("x.pdf")));
    EXPECT_TRUE(parts[2].endsWith(QLatin1String("y.png")));
    EXPECT_TRUE(c.attachments.endsWith(QLatin1String("; ")));
}

TEST_F(EditorOpeningTest, SendAgainTakesTheStoredMailAsItIs)
{
    const MailKey key = Store(kPlainMail, "Hello");
    EditorContent c = PrepareMailEditor(ctx, 0, key, emSendAgain, QByteArray());
    EXPECT_EQ(c.subject, QStringLiteral("Hello"));
    EXPECT_EQ(c.recipient, QStringLiteral("me@own.org"));
    EXPECT_EQ(c.account, QStringLiteral("Work"));
    EXPECT_TRUE(c.answeredMail.MailId.isEmpty());
    EXPECT_TRUE(c.references.isEmpty());
    EXPECT_EQ(Text(c), QStringLiteral("Line <one> & \"more\"\n\nGr\u00fc\u00dfe"));   // no template

    // "Quote whole mail." off empties the mail in every answering mode.
    ctx.options.quoteWholeMail = false;
    c = PrepareMailEditor(ctx, 0, key, emSendAgain, QByteArray());
    EXPECT_TRUE(Text(c).isEmpty());

    // An HTML mail sent again keeps its markup but nothing that runs.
    ctx.options.quoteWholeMail = true;
    c = PrepareMailEditor(ctx, 0, Store(HtmlMail(), "Pictures", {"image001.png"}), emSendAgain, QByteArray());
    EXPECT_TRUE(c.page.contains(QLatin1String("<b>there</b>")));
    EXPECT_FALSE(c.page.contains(QLatin1String("alert")));
    EXPECT_FALSE(c.plainText);
}

TEST_F(EditorOpeningTest, NewMailsAndTheirTemplates)
{
    // The new-mail template of the options, never leaving a quote marker.
    ctx.newTemplate = QStringLiteral("Hi,\r\n[%QuotedText%]\r\n[%NewSubject{Offer}%]");
    EditorContent c = PrepareMailEditor(ctx, 0, MailKey(), emNew, QByteArray());
    ASSERT_TRUE(c.opened);
    EXPECT_EQ(c.subject, QStringLiteral("Offer"));
    EXPECT_TRUE(c.selectDefaultAccount);
    EXPECT_TRUE(c.focusRecipient);
    EXPECT_TRUE(c.plainText);
    EXPECT_FALSE(c.page.contains(QLatin1String("[%QuotedText%]")));
    EXPECT_EQ(Text(c), QStringLiteral("Hi,"));

    // A named template (an accelerator "&" in its caption) that names an account and is HTML.
    ctx.templateList = {kTemplateMarker, "Work offer", "[%HTML%]<p>Dear <b>customer</b></p>[%MailAccount{Work2}%]",
                        kTemplateMarker, "Other", "other"};
    c = PrepareMailEditor(ctx, 0, MailKey(), emNew, "&Work offer");
    EXPECT_EQ(c.account, QStringLiteral("Work2"));
    EXPECT_FALSE(c.plainText);      // the template is HTML
    EXPECT_TRUE(c.page.contains(QLatin1String("<b>customer</b>")));

    // The plain-text box: the default for a new mail, the mail's kind for an answer, and never
    // ticked under an HTML template.
    ctx.options.plainTextDefault = false;
    EXPECT_FALSE(PrepareMailEditor(ctx, 0, MailKey(), emNew, QByteArray()).plainText);
    ctx.replyTemplate = QStringLiteral("[%HTML%]<p>reply</p>[%QuotedText%]");
    EXPECT_FALSE(PrepareMailEditor(ctx, 0, Store(kPlainMail, "Hello"), emReply, QByteArray()).plainText);

    // A key that is not in the index opens nothing.
    MailKey gone;
    gone.MailId = "nothing";
    EXPECT_FALSE(PrepareMailEditor(ctx, 0, gone, emReply, QByteArray()).opened);
}

TEST_F(EditorOpeningTest, NewMailFromALinkTakesItsBodyAsText)
{
    ctx.newTemplate = QStringLiteral("[%HTML%]<b>template</b>[%NewSubject{From template}%]");
    EditorContent c = PrepareNewMailEditor(ctx, QStringLiteral("Bob <Bob@X.org>"), QStringLiteral("Hi\r\nBcc: evil@x.org"),
                                           QStringLiteral("<b>not bold</b>\r\nline 2"));
    EXPECT_EQ(c.recipient, QStringLiteral("bob@x.org"));
    EXPECT_EQ(c.subject, QStringLiteral("Hi Bcc: evil@x.org"));   // one line, never a second header
    EXPECT_FALSE(c.page.contains(QLatin1String("<b>not bold</b>")));
    EXPECT_EQ(HtmlToMailText(c.page), QStringLiteral("<b>not bold</b>\nline 2"));
    EXPECT_TRUE(c.selectDefaultAccount);
    EXPECT_TRUE(c.plainText);
    EXPECT_EQ(c.recipientChoices.size(), 2);

    // Without a body the template gives the page and the subject.
    ctx.options.autofillAddresses = false;   // not looked at here
    c = PrepareNewMailEditor(ctx, QString(), QString(), QString());
    EXPECT_TRUE(c.page.contains(QLatin1String("<b>template</b>")));
    EXPECT_EQ(c.subject, QStringLiteral("From template"));
    EXPECT_FALSE(c.plainText);
    EXPECT_TRUE(c.fillRecipientChoices);
}
