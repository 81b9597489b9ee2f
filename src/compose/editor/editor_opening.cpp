/*
 * Works out what an editor window shows, as plain data. PrepareMailEditor is a chain whose later
 * steps need the earlier ones: the index record is decoded, the mail rendered into the slot's
 * temporary file, the template expanded with the mail and its account, and the quote put where the
 * template's marker stands; attachments, file lists and address boxes follow. PrepareNewMailEditor
 * is the short way for values from outside, with no stored mail behind it. Both set `opened` last,
 * so a caller has to test it before using the rest.
 */
#include "compose/editor/editor_opening.h"

#include "compose/editor/editor_text.h"
#include "compose/editor/mailto_link.h"
#include "core/base/linefile.h"
#include "core/base/mail_addresses.h"
#include "core/base/text_routines.h"
#include "core/charset/charset.h"
#include "core/login/collected_addresses.h"
#include "core/profile/account_store.h"
#include "core/render/render_store.h"
#include "core/state/locks.h"
#include "core/store/mail_store.h"
#include "mainwindow/html/html_sanitizer.h"
#include "mainwindow/reading/reading_pane_logic.h"

#include <QDir>

namespace vexo {

namespace {

// The head of an answer's page.
constexpr const char* kAnswerPageHead =
    "<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>";

// An empty folder stays empty instead of becoming "/", so paths built on it stay relative and do
// not point at the root of the file system.
QString DataFolderOf(const EditorOpeningContext& ctx)
{
    QString folder = ctx.render.dataFolder;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// The account of that name; an empty record (no signature, no address) when there is none.
TMailAccount AccountNamed(const EditorOpeningContext& ctx, const QByteArray& name)
{
    TMailAccount account;
    if (!ctx.accounts)
        return account;
    try {
        // The record is reset on a miss, so nothing the lookup may have left in it reaches the
        // template.
        if (!ctx.accounts->GetAccountByName(name, account))
            account = TMailAccount();
    } catch (const ProfileFileError&) {
        account = TMailAccount();  // a damaged account file: the template goes without the account
    }
    return account;
}

// The returned list is built before the guard is released, so the caller goes on with its own list
// and without the lock.
QList<QByteArray> CollectedChoices(const EditorOpeningContext& ctx)
{
    if (!ctx.collectedAddresses || !ctx.locks)
        return {};
    LockGuard guard(ctx.locks->mailState);
    return ctx.collectedAddresses->entries();
}

QStringList PathsOf(const QList<QByteArray>& files)
{
    QStringList out;
    for (const QByteArray& f : files)
        out << QString::fromUtf8(f);
    return out;
}

// Keeps the order and the first occurrence. The comparison is exact, so two spellings of one path
// both stay.
void AddUnique(QStringList& list, const QStringList& more)
{
    for (const QString& s : more)
        if (!list.contains(s))
            list << s;
}

// An unreadable file gives the same empty text as an empty one: the editor then opens without the
// mail's text instead of failing.
QString ReadDisplayFile(const QString& path)
{
    QByteArray bytes;
    if (!ReadWholeFile(path, bytes))
        return QString();
    return DecodeTextWithBom(bytes);
}

}  // namespace

// "/data" and slot 2 give "/data/temp/VEditor2.htm". The slot number keeps open editors from
// overwriting each other's rendering. The temp folder is not made here; PrepareMailEditor does
// that before it renders.
QString EditorTempFile(const QString& dataFolder, int slot)
{
    QString folder = dataFolder;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + QStringLiteral("temp/VEditor") + QString::number(slot) + QStringLiteral(".htm");
}

EditorContent PrepareMailEditor(const EditorOpeningContext& ctx, int slot, const MailKey& key, TEditorMode mode,
                                const QByteArray& templateName)
{
    EditorContent c;
    c.mode = mode;
    const EditorOpeningOptions& o = ctx.options;
    c.fillRecipientChoices = o.autofillAddresses;

    // The stored mail: its record, its rendered text and the pictures the rendering saved.
    TMailFile mail;
    bool isHtml = false;
    QString html;      // the mail's HTML page (HTML mail)
    QString text;      // the mail's text (plain mail, or an HTML mail shown as text)
    QStringList rendered;
    QList<QByteArray> hiddenRecipients;
    if (mode != emNew) {
        if (!ctx.store || !ctx.locks)
            return c;
        {
            // The record pointer is used inside this block alone, under the index lock. The later
            // steps work on the decoded `mail`, so rendering and the lock on the collected
            // addresses come after the index lock is released.
            LockGuard guard(ctx.locks->mailIndex);
            TMailFile work;
            const MailRecord* record =
                ctx.store->FindMailHeadEnd(work, key.MailId, key.MailDate, key.ToAddress, key.Subject, key.FromAddress);
            if (!record || !ctx.store->DecodeMailHead(record, mail))
                return c;  // gone from the index meanwhile: nothing opens
        }
        const QString dataFolder = DataFolderOf(ctx);
        QDir().mkpath(dataFolder + QStringLiteral("temp"));
        const QString tempFile = EditorTempFile(dataFolder, slot);
        isHtml = RenderMail(*ctx.store, mail, tempFile, CidLinkFullPath, &rendered, ctx.render);
        if (isHtml) {
            QByteArray bytes;
            ReadWholeFile(tempFile, bytes);
            html = DecodeHtmlPage(bytes);
            if (o.neverShowHtml) {
                // The HTML is never shown: the mail is taken as the text a reader sees of it.
                html.clear();
                text = ReadDisplayFile(dataFolder + QStringLiteral("Mail.rtf"));
                // From here on the mail counts as plain: the quote, a send-again's body and the
                // plain-text box all follow this flag.
                isHtml = false;
            }
        } else {
            text = ReadDisplayFile(tempFile);
        }
        // Drops just the text. `isHtml` and the rendered pictures stay, so the plain-text box
        // still follows the kind of mail being answered.
        if (!o.quoteWholeMail) {
            html.clear();
            text.clear();
        }
        // Needed for the Cc box below: people the stored mail names as hidden recipients must not
        // become visible to the others through the answer.
        if (mode == emReplyAll)
            hiddenRecipients = BccAddressesOfSource(ctx.store->LoadMailSourceText(mail));
    }

    // The template: a named one, else the mode's own (none for a send-again).
    QByteArray templateText;
    bool withTemplate = true;
    // A named template wins in each mode, send-again included. The '&' is taken out before the
    // lookup, so "&Order" finds "Order".
    if (!templateName.isEmpty()) {
        templateText = GetTemplateText(ctx.templateList, DeleteChar(templateName, '&'));
    } else if (mode == emReply || mode == emReplyAll) {
        templateText = ctx.replyTemplate.toUtf8();
    } else if (mode == emForward) {
        templateText = ctx.forwardTemplate.toUtf8();
    } else if (mode == emNew) {
        templateText = ctx.newTemplate.toUtf8();
    } else {
        withTemplate = false;
    }
    // Stays empty for a send-again without a named template; the reads of its files and account
    // further down then add nothing.
    TTemplate tpl;
    if (withTemplate) {
        // A new mail has no account of its own yet and takes the default one; an answer takes the
        // account its mail is stored under.
        const TMailAccount account = AccountNamed(ctx, mode == emNew ? o.defaultAccountName : mail.Account);
        ApplyTemplate(templateText, account, mail, tpl, ctx.templateContext);
    }

    const QByteArray sender = ExtractMailAddress(mail.FromAddress);
    // A forward leaves both fields empty, so it is not tied to the old mail as a reply is.
    if (mode == emReply || mode == emReplyAll) {
        c.answeredMail = mail;
        c.references = ReplyReferences(mail.MailId);
    }
    if (mode != emNew && ctx.trustedSenders)
        c.trustedSender = IsTrustedSender(*ctx.trustedSenders, mail.FromAddress);

    // The body.
    switch (mode) {
    case emNew:
        c.page = QString::fromUtf8(TextToHtmlDocument(tpl.Text, tpl.Html, true, o.font));
        break;
    case emSendAgain:
        // Stored HTML is foreign markup and goes through the sanitizer; plain text is passed as
        // text, so tags typed in it are shown and not obeyed.
        if (isHtml)
            c.page = SanitizeHtml(html);
        else
            c.page = QString::fromUtf8(TextToHtmlDocument(text.toUtf8(), false, true, o.font));
        break;
    default: {
        // The template becomes HTML first and the quote goes in afterwards. The other way round, a
        // plain-text template would turn the quote's own tags into visible text.
        const QString page = QLatin1String(kAnswerPageHead) + TextToHtmlBody(tpl.Text, tpl.Html, o.font)
            + QLatin1String("</html>");
        c.page = InsertQuote(page, isHtml ? QuoteOfHtmlMail(html) : QuoteOfPlainMail(text));
        break;
    }
    }
    // A marker no quote took is never left in the mail.
    c.page = InsertQuote(c.page, QString());

    // Attachments: a forward and a send-again carry copies of the mail's own, behind the
    // template's files.
    QList<QByteArray> attach = tpl.AttachFiles;
    if ((mode == emForward || mode == emSendAgain) && !mail.Attachments.isEmpty() && ctx.store) {
        QStringList saved;
        SaveAllMailAttachments(*ctx.store, mail, DataFolderOf(ctx) + QStringLiteral("temp/"), &saved, ctx.render);
        for (const QString& p : saved)
            attach << p.toUtf8();
    }
    c.attachments = QString::fromUtf8(JoinWithSemicolons(attach));

    c.subject = QString::fromUtf8(mode == emSendAgain ? mail.Subject : tpl.NewSubject);

    if (mode != emNew)
        AddUnique(c.relatedFiles, rendered);
    if (mode != emSendAgain)
        AddUnique(c.relatedFiles, PathsOf(tpl.RelatedFiles));
    // Example with picture a from the mail and b from the template: a reply has a and b in both
    // lists, a send-again has a in relatedFiles but a and b in pageFiles.
    c.pageFiles = c.relatedFiles;
    if (mode == emSendAgain)
        AddUnique(c.pageFiles, PathsOf(tpl.RelatedFiles));

    // A new mail follows the option, an answer follows the mail it answers; an HTML template
    // unticks the box in both cases, as its formatting would be lost.
    c.plainText = (mode == emNew ? o.plainTextDefault : !isHtml) && !tpl.Html;

    if (mode == emNew) {
        c.selectDefaultAccount = true;
        c.focusRecipient = true;
    } else {
        c.account = QString::fromUtf8(mail.Account);
    }
    // Comes after the mail's own account is set, because the template's account has to win.
    if (!tpl.MailAccount.isEmpty())
        c.account = QString::fromUtf8(tpl.MailAccount);

    // A send-again repeats the stored To line, a reply takes the sender's bare address, and a
    // forward leaves the box empty for the user.
    if (mode == emSendAgain)
        c.recipient = AnsiToUnicode(mail.ToAddress);
    else if (mode == emReply || mode == emReplyAll)
        c.recipient = AnsiToUnicode(sender);
    if (mode == emReplyAll) {
        c.ccBccShown = true;
        c.cc = AnsiToUnicode(ReplyAllCcText(mail.OtherRecipients, mail.ToAddress, hiddenRecipients));
    }

    if (c.fillRecipientChoices)
        c.recipientChoices = CollectedChoices(ctx);
    c.opened = true;
    return c;
}

// Needs neither store nor slot. The template is expanded against an empty mail, as there is
// nothing to answer.
EditorContent PrepareNewMailEditor(const EditorOpeningContext& ctx, const QString& recipient, const QString& subject,
                                   const QString& body)
{
    EditorContent c;
    c.mode = emNew;
    const EditorOpeningOptions& o = ctx.options;
    TTemplate tpl;
    ApplyTemplate(ctx.newTemplate.toUtf8(), AccountNamed(ctx, o.defaultAccountName), TMailFile(), tpl,
                  ctx.templateContext);
    const bool bodyGiven = !body.isEmpty();
    // A body from outside is text whatever the template is.
    const bool pageHtml = !bodyGiven && tpl.Html;
    // A given body replaces the template's text as a whole; the template's files and account still
    // apply, and its subject does when none was given.
    const QByteArray text = bodyGiven ? body.toUtf8() : tpl.Text;
    // The empty quote deletes the marker, since there is no mail to quote.
    c.page = InsertQuote(QString::fromUtf8(TextToHtmlDocument(text, pageHtml, true, o.font)), QString());
    c.subject = subject.isEmpty() ? QString::fromUtf8(tpl.NewSubject) : HeaderLineText(subject);
    c.relatedFiles = PathsOf(tpl.RelatedFiles);
    c.pageFiles = c.relatedFiles;
    c.recipient = AnsiToUnicode(ExtractMailAddress(UnicodeToAnsi(HeaderLineText(recipient))));
    // Set whatever the autofill option says, unlike in PrepareMailEditor.
    c.fillRecipientChoices = true;
    c.recipientChoices = CollectedChoices(ctx);
    c.plainText = o.plainTextDefault && !pageHtml;
    c.attachments = QString::fromUtf8(JoinWithSemicolons(tpl.AttachFiles));
    c.selectDefaultAccount = true;
    if (!tpl.MailAccount.isEmpty())
        c.account = QString::fromUtf8(tpl.MailAccount);
    c.opened = true;
    return c;
}

// Example with three slots: if only slot 1 is hidden, the result is 1 and the count stays 3; if
// none is hidden, the result is 3 and the count becomes 4. Slots are never given back, so an index
// stays valid for the table's life.
int EditorSlotTable::acquire(const std::function<bool(int)>& isFree, bool* reused)
{
    for (int i = 0; i < count_; ++i) {
        if (isFree(i)) {
            if (reused)
                *reused = true;
            return i;
        }
    }
    if (reused)
        *reused = false;
    return count_++;
}

}  // namespace vexo
