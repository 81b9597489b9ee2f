/*
 * Loads, edits and saves the option lists of a profile, with built-in lists and templates standing
 * in for files that do not exist. Loading starts from an OptionLists that already holds the
 * built-in values and replaces a list only after its file was read as a whole. Plain byte lists
 * and Unicode texts take separate paths, each with its own reader and writer, and the save
 * functions strip or split line breaks first because one line is one entry. Lists that are shown
 * in order go through one shared sort.
 */
#include "core/profile/option_lists.h"

#include "core/state/global_lists.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace vexo {

namespace {

// Copies C string literals into byte arrays, so the result does not depend on the initializer list
// after the return.
QList<QByteArray> Bytes(std::initializer_list<const char*> items)
{
    QList<QByteArray> out;
    for (const char* s : items)
        out << QByteArray(s);
    return out;
}

// Callers that want no messages pass null, and the message is then dropped. The void result lets a
// lambda write "return Note(...)" to report and leave in one step.
void Note(QStringList* errors, const QString& path)
{
    if (errors)
        *errors << QStringLiteral("%1 cannot be read").arg(path);
}

// A plain list file into `out` when it exists; false only when it exists and cannot be read.
bool LoadPlain(const QString& path, QList<QByteArray>& out, bool sorted, QStringList* errors)
{
    if (!QFileInfo::exists(path))
        return true;
    // Read into a local list first, so a failed read leaves `out` with the entries it had.
    ByteLines lines;
    if (!ReadLineFile(path, lines)) {
        Note(errors, path);
        return false;
    }
    if (sorted)
        SortOptionList(lines);
    out = lines;
    return true;
}

}  // namespace

// Written in the order SortOptionList would give, and in lower case because ExtensionListed folds
// only the extension it is asked about.
QList<QByteArray> BuiltInDoNotZipList()
{
    return Bytes({".arc", ".arj", ".cab", ".gz", ".jpeg", ".jpg", ".mp3", ".mp4", ".pdf", ".rar", ".tar", ".taz",
                  ".wma", ".wmv", ".zip"});
}

QList<QByteArray> BuiltInWarnList()
{
    // ".bas" without a trailing dot: an extension lookup compares ".bas", so the dotted form
    // never warned.
    return Bytes({".ade", ".adp", ".bas", ".bat", ".chm", ".cmd", ".com", ".cpl", ".crt", ".exe", ".hlp", ".hta",
                  ".inf", ".ins", ".isp", ".js", ".jse", ".lnk", ".mdb", ".mde", ".msc", ".msi", ".msp", ".mst",
                  ".pcd", ".pif", ".reg", ".scr", ".sct", ".shs", ".url", ".vbe", ".vbs", ".wsc", ".wsf", ".wsh"});
}

// Empty, so a new mail has no template text until the user saves one.
QString BuiltInNewTemplate() { return QString(); }

namespace {

// Joins the block both quoting templates share; only the subject prefix differs. With "Re: " the
// subject line becomes "[%NewSubject{Re: [%Subject%]}%]". The placeholders stay literal text here.
QString QuoteTemplate(const char* subjectPrefix)
{
    const QString rule = QStringLiteral("~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~");
    const QStringList lines{QString(), QString(), rule, QStringLiteral("From: [%ReplyMail%]"),
                            QStringLiteral("To: [%OwnMail%]"), QStringLiteral("Date: [%MailDate%]"),
                            QStringLiteral("Subject: [%Subject%]"), rule,
                            QStringLiteral("[%NewSubject{") + QLatin1String(subjectPrefix)
                                + QStringLiteral("[%Subject%]}%]"),
                            QString(), QString(), QStringLiteral("[%QuotedText%]")};
    return lines.join(QStringLiteral("\r\n"));
}

}  // namespace

QString BuiltInReplyTemplate() { return QuoteTemplate("Re: "); }
QString BuiltInForwardTemplate() { return QuoteTemplate("Fw: "); }

// Unlike the reply and forward templates it carries no [%QuotedText%], so a receipt names the mail
// without repeating its body.
QString BuiltInReceiptTemplate()
{
    const QStringList lines{QStringLiteral("[%OwnName%]  ([%OwnMail%]) has read the following eMail."), QString(),
                            QStringLiteral("MessageId: [%MailId%]"), QStringLiteral("Subject: [%Subject%]"),
                            QStringLiteral("From: [%ReplyMail%]"), QStringLiteral("To: [%OwnMail%]"),
                            QStringLiteral("Date: [%Date%]: [%Time%]"),
                            QStringLiteral("[%NewSubject{Confirmation: [%Subject%]}%]")};
    return lines.join(QStringLiteral("\r\n"));
}

void SortOptionList(QList<QByteArray>& list)
{
    // Entries that differ only in letter case are ordered by their bytes, so the result does not
    // depend on the input order: "b", "a", "A" becomes "A", "a", "b".
    std::stable_sort(list.begin(), list.end(), [](const QByteArray& a, const QByteArray& b) {
        const int c = qstricmp(a.constData(), b.constData());
        return c != 0 ? c < 0 : a < b;
    });
}

// Every line gets its break, the last one too: "a", "b" becomes "a", CR LF, "b", CR LF.
// ReadUnicodeLines relies on this when it drops one trailing empty line.
QByteArray EncodeUnicodeLines(const QStringList& lines)
{
    QString text;
    for (const QString& l : lines)
        text += l + QStringLiteral("\r\n");
    return EncodeUtf16LeWithBom(text);
}

QStringList TemplateLines(const QString& text)
{
    // Splitting an empty string would give one empty line; an empty template has to give no lines.
    if (text.isEmpty())
        return QStringList();
    // CR LF stands first in the pattern so that it counts as one break; tried after the single CR,
    // it would put an empty line between any two lines.
    return text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
}

bool ReadUnicodeLines(const QString& path, QStringList& lines)
{
    QByteArray data;
    if (!ReadWholeFile(path, data))
        return false;
    QString text = DecodeTextWithBom(data);
    // Only one empty line goes, so real ones at the end survive a round trip: "a" and "" are
    // stored as "a", CR LF, CR LF, which splits into "a", "", "" and loses just the last.
    lines = TemplateLines(text);
    // A final line break adds no empty line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return true;
}

WriteResult WriteUnicodeLines(const QString& path, const QStringList& lines)
{
    return WriteFileAtomic(path, EncodeUnicodeLines(lines));
}

WriteResult SavePlainList(const QString& dataFolder, const char* fileName, const QList<QByteArray>& lines)
{
    ByteLines clean;
    // A break inside an entry would turn it into two entries at the next load.
    for (const QByteArray& l : lines)
        clean << RemoveLineBreaks(l);
    return WriteLineFileAtomic(InFolder(dataFolder, fileName), clean);
}

WriteResult SaveSpamWords(const QString& dataFolder, const QStringList& words)
{
    QStringList clean;
    for (const QString& w : words)
        clean << RemoveLineBreaks(w);
    return WriteUnicodeLines(InFolder(dataFolder, kSpamWordsFile), clean);
}

// An empty text still writes a file. The next load finds it and sets the template to empty, so a
// cleared template does not fall back to the built-in one.
WriteResult SaveTemplate(const QString& dataFolder, const char* fileName, const QString& text)
{
    return WriteUnicodeLines(InFolder(dataFolder, fileName), TemplateLines(text));
}

void LoadOptionLists(const QString& dataFolder, OptionLists& lists, QStringList* errors, LoginLists* login)
{
    // The two extension lists: the file when there is one, else the built-in list becomes it.
    auto extensions = [&](const char* name, QList<QByteArray>& list) {
        const QString path = InFolder(dataFolder, name);
        if (QFileInfo::exists(path)) {
            LoadPlain(path, list, true, errors);
        } else {
            // The list to be written is whatever the caller passed in, the built-in one for a
            // fresh OptionLists; it is sorted here because no LoadPlain does it on this branch.
            SortOptionList(list);
            if (!SavePlainList(dataFolder, name, list) && errors)
                *errors << QStringLiteral("%1 cannot be written").arg(path);
        }
    };
    extensions(kDoNotZipFile, lists.doNotZip);
    extensions(kWarnFile, lists.warn);

    auto templ = [&](const char* name, QString& text) {
        const QString path = InFolder(dataFolder, name);
        // No file: the text already in `lists` stays and none is written, unlike the extension
        // lists.
        if (!QFileInfo::exists(path))
            return;
        QStringList lines;
        if (!ReadUnicodeLines(path, lines))
            return Note(errors, path);
        text = lines.join(QStringLiteral("\r\n"));
    };
    templ(kForwardTemplateFile, lists.forwardTemplate);
    templ(kReceiptTemplateFile, lists.receiptTemplate);
    templ(kReplyTemplateFile, lists.replyTemplate);
    templ(kNewTemplateFile, lists.newTemplate);

    LoadPlain(InFolder(dataFolder, kSpamListFile), lists.spamSenders, true, errors);
    // Emptied before the load, so a missing MList.dat means no trusted senders rather than those
    // of an earlier load.
    lists.trustedSenders.clear();
    LoadPlain(InFolder(dataFolder, kTrustedListFile), lists.trustedSenders, true, errors);
    // Follows the load so that the login's list receives the same sorted entries.
    if (login)
        login->trustedSenderList.assign(lists.trustedSenders);

    const QString words = InFolder(dataFolder, kSpamWordsFile);
    if (QFileInfo::exists(words)) {
        QStringList lines;
        if (ReadUnicodeLines(words, lines))
            lists.spamWords = lines;
        else
            Note(errors, words);
    }
}

bool ExtensionListed(const QList<QByteArray>& list, const QByteArray& extension)
{
    // Only the asked extension is folded, so ".ZIP" finds ".zip"; the entries are compared as
    // stored and have to be in lower case.
    return list.contains(extension.toLower());
}

QList<MailGroup> LoadMailGroups(const QString& dataFolder)
{
    QList<MailGroup> groups;
    ByteLines lines;
    if (!ReadLineFile(InFolder(dataFolder, kMailGroupsFile), lines))
        return groups;
    for (qsizetype i = 0; i < lines.size(); i += 2)
        groups << MailGroup{QString::fromUtf8(lines[i]), i + 1 < lines.size() ? lines[i + 1] : QByteArray()};
    return groups;
}

WriteResult SaveMailGroups(const QString& dataFolder, const QList<MailGroup>& groups)
{
    ByteLines lines;
    // Each group writes exactly two lines, even when its members are empty; a skipped or split
    // line would shift names and members for all later groups.
    for (const MailGroup& g : groups)
        lines << RemoveLineBreaks(g.name.toUtf8()) << RemoveLineBreaks(g.members);
    return WriteLineFileAtomic(InFolder(dataFolder, kMailGroupsFile), lines);
}

}  // namespace vexo
