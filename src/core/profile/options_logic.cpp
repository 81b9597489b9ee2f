/*
 * Holds the decisions behind the options window as functions on plain values, so they need no
 * widget. Navigation maps the text of a tree node to a page through the language lines, and a page
 * to its object name, both by table. The list edits normalize the typed text before they look for
 * duplicates, then change the caller's list in place. Named templates share one flat list of
 * lines, in which a marker followed by a name starts a template that runs to the next marker or
 * the end. Nothing here writes a file, so saving a changed list is up to the caller.
 */
#include "core/profile/options_logic.h"

#include "compose/template/template_engine.h"
#include "core/charset/charset.h"
#include "core/profile/option_lists.h"
#include "core/texts/language_texts.h"

#include <algorithm>
#include <climits>

namespace vexo {

namespace {

// Pairs a page with its object name. The lookup goes by the page value, so the order of the rows
// is free.
struct PageName {
    OptionsPage page;
    const char* name;
};
constexpr PageName kPageNames[] = {
    {OptionsPage::Checking, "TntTabSheet3"},  {OptionsPage::Editor, "TabSheet18"},
    {OptionsPage::Attachments, "TabSheet17"}, {OptionsPage::Spam, "TabSheet5"},
    {OptionsPage::Trusted, "TabSheet13"},     {OptionsPage::General, "TabSheet19"},
    {OptionsPage::Viewer, "TabSheet20"},      {OptionsPage::Notification, "TabSheet21"},
    {OptionsPage::Database, "TabSheet22"},    {OptionsPage::Backup, "TabSheet25"},
    {OptionsPage::Security, "TabSheet26"},    {OptionsPage::Proxy, "TabSheet7"},
    {OptionsPage::Language, "TabSheet15"},    {OptionsPage::NamedTemplates, "TabSheet3"},
    {OptionsPage::NewTemplate, "TabSheet14"}, {OptionsPage::ReplyTemplate, "TabSheet16"},
    {OptionsPage::ForwardTemplate, "TabSheet23"}, {OptionsPage::ReceiptTemplate, "TntTabSheet1"},
    {OptionsPage::Commands, "TabSheet24"},
};

// The lines a node's text is compared with, in the order of the comparison.
struct NodeLine {
    int line;
    OptionsPage page;
};
constexpr NodeLine kNodeLines[] = {
    {170, OptionsPage::Proxy},          {166, OptionsPage::Checking},
    {797, OptionsPage::Checking},       {643, OptionsPage::Editor},
    {644, OptionsPage::Attachments},    {796, OptionsPage::Spam},
    {172, OptionsPage::Trusted},        {168, OptionsPage::General},
    {645, OptionsPage::General},        {175, OptionsPage::Viewer},
    {646, OptionsPage::Notification},   {167, OptionsPage::Database},
    {688, OptionsPage::Backup},         {689, OptionsPage::Security},
    {170, OptionsPage::Proxy},          {174, OptionsPage::Language},
    {169, OptionsPage::NamedTemplates}, {669, OptionsPage::NewTemplate},
    {670, OptionsPage::ReplyTemplate},  {671, OptionsPage::ForwardTemplate},
    {793, OptionsPage::ReceiptTemplate}, {169, OptionsPage::NamedTemplates},
    {672, OptionsPage::Commands},
};

}  // namespace

// None and Count have no row in the table and give an empty string, never null.
const char* OptionsPageName(OptionsPage page)
{
    for (const PageName& p : kPageNames)
        if (p.page == page)
            return p.name;
    return "";
}

OptionsPage PageForNodeText(const QString& text, const QStringList& languageLines)
{
    OptionsPage chosen = OptionsPage::None;
    // Runs through the whole table without stopping at a match, which is what makes later rows
    // override earlier ones.
    for (const NodeLine& n : kNodeLines)
        if (LanguageLine(languageLines, n.line) == text)
            chosen = n.page;
    return chosen;
}

// Checks the characters first and leaves the range to toInt. " +15 " gives 15 and "1 5" gives
// nothing because of the inner blank.
std::optional<int> WholeNumber(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        // A sign counts only at position 0, so "5-" is turned down here.
        if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && !(i == 0 && (c == QLatin1Char('-') || c == QLatin1Char('+'))))
            return std::nullopt;
    }
    bool ok = false;
    const int n = t.toInt(&ok);
    // Catches what the character check lets through: a sign alone, or digits beyond an int such as
    // 2147483648.
    if (!ok)
        return std::nullopt;
    return n;
}

int MarkReadIntervalMs(int seconds)
{
    // Negative seconds are treated like 0.
    if (seconds <= 0)
        return 1;
    // The clamp has to come before the multiplication: 2147483 * 1000 is 2147483000 and fits an
    // int, while 2147484 * 1000 would overflow.
    return std::min(seconds, kMaxMarkReadSeconds) * 1000;
}

// The duplicate check runs on the finished form, so "ZIP", "zip" and ".zip" all become ".zip" and
// count as one entry.
bool AddExtension(QList<QByteArray>& list, const QString& answer)
{
    QString ext = answer.toLower();
    if (ext.isEmpty())
        return false;
    if (!ext.startsWith(QLatin1Char('.')))
        ext.prepend(QLatin1Char('.'));
    // The dot is added and the case folded while the text is still Unicode; the list holds ANSI
    // bytes, so the comparison below needs the converted form.
    const QByteArray bytes = RemoveLineBreaks(UnicodeToAnsi(ext));
    if (list.contains(bytes))
        return false;
    list.append(bytes);
    SortOptionList(list);
    return true;
}

// Entries already in the list may have any letter case, for instance from a file, so the search
// ignores case while the new entry is stored in lower case. False means the list was left alone.
bool AddAddress(QList<QByteArray>& list, const QByteArray& text)
{
    const QByteArray entry = RemoveLineBreaks(text);
    if (entry.isEmpty())
        return false;
    for (const QByteArray& e : list)
        if (qstricmp(e.constData(), entry.constData()) == 0)
            return false;
    list.append(entry.toLower());
    SortOptionList(list);
    return true;
}

// Appends without sorting or looking for duplicates, so the words keep the order in which they
// were added. The result is false only for a text that is empty once its line breaks are gone.
bool AddSpamWord(QStringList& words, const QString& text)
{
    const QString word = RemoveLineBreaks(text);
    if (word.isEmpty())
        return false;
    words.append(word.toLower());
    return true;
}

QStringList NamedTemplateBody(const ByteLines& templateList, const QByteArray& name)
{
    QStringList body;
    // Starts at 1 because a name counts only with the marker on the line before it; a body line
    // that happens to equal the name is passed over.
    for (qsizetype i = 1; i < templateList.size(); ++i) {
        if (templateList[i] != name || templateList[i - 1] != kTemplateMarker)
            continue;
        for (qsizetype j = i + 1; j < templateList.size() && templateList[j] != kTemplateMarker; ++j)
            body.append(QString::fromUtf8(templateList[j]));
        break;
    }
    return body;
}

bool RemoveNamedTemplate(ByteLines& templateList, const QByteArray& name, bool all)
{
    bool removed = false;
    // The index has no step in the loop head: it moves on only when nothing was erased, since an
    // erase brings the next candidate to the same index.
    for (qsizetype i = 1; i < templateList.size();) {
        if (templateList[i] != name || templateList[i - 1] != kTemplateMarker) {
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < templateList.size() && templateList[end] != kTemplateMarker)
            ++end;
        // The marker line, the name line and the body.
        templateList.erase(templateList.begin() + (i - 1), templateList.begin() + end);
        removed = true;
        if (!all)
            break;
        // The next template's marker now stands at i - 1, its name at i.
    }
    return removed;
}

// Replaces by removing and appending, so a template saved again moves to the end of the list.
QString SaveNamedTemplate(ByteLines& templateList, const QString& typedName, const QStringList& body)
{
    QString name = RemoveLineBreaks(typedName);
    name.remove(QLatin1Char('&'));
    // Tested after the "&" signs are gone, so a name made only of them saves nothing and leaves
    // the list untouched.
    if (name.isEmpty())
        return QString();
    const QByteArray utf8 = name.toUtf8();
    for (const QByteArray& listed : TemplateNames(templateList))
        if (QString::fromUtf8(listed).compare(name, Qt::CaseInsensitive) == 0) {
            RemoveNamedTemplate(templateList, utf8, true);
            break;
        }
    templateList.append(kTemplateMarker);
    templateList.append(utf8);
    // A line break inside a body line would split it into two list lines when the list is stored
    // as lines.
    for (const QString& line : body)
        templateList.append(RemoveLineBreaks(line).toUtf8());
    return name;
}

QString ManualBackupFolder(const QString& dataFolder, const QDate& today, const QLocale& locale)
{
    QString date = locale.toString(today, QLocale::ShortFormat);
    // A short date such as d/m/y would otherwise open nested folders; it becomes the single name
    // d-m-y. Dates written with dots or dashes pass unchanged.
    for (QChar& c : date)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':'))
            c = QLatin1Char('-');
    // An empty name or "." would mean the profile folder itself and ".." its parent, so the ISO
    // date takes over; it contains only digits and dashes.
    if (date.isEmpty() || date == QLatin1String(".") || date == QLatin1String(".."))
        date = today.toString(Qt::ISODate);
    return WithTrailingSlash(WithTrailingSlash(dataFolder) + date);
}

// Plain display text: the placeholders are shown as they are typed and nothing expands them here.
// Empty strings separate the sections.
QStringList TemplateCommandsHelp()
{
    return {
        QStringLiteral("[%OwnName%] =  Account.UserName"),
        QStringLiteral("[%OwnMail%] = Account.MailAddress"),
        QStringLiteral("[%Signatur%] = Account.Signatur"),
        QStringLiteral("[%ReplyName%] = Name of reciever"),
        QStringLiteral("[%ReplyMail%] = eMail of reciever"),
        QStringLiteral("[%MailDate%] = Date of the mail"),
        QStringLiteral("[%MailTime%] = Time of the mail"),
        QStringLiteral("[%MailAccount{Account name}%] = The mail-account to send the eMail from"),
        QStringLiteral("[%From%] = \"Name of reciever\" <eMail of reciever>"),
        QStringLiteral("[%Subject%] = Subject"),
        QStringLiteral("[%Date%] = Date"),
        QStringLiteral("[%Time%] = Time"),
        QStringLiteral("[%IfOlder{Days}sorry for the late answer%] = Insert a sentence"),
        QStringLiteral("[%AttachFile{FileName}%] = Attachs a file"),
        QStringLiteral("[%RelatedFile{FileName}%]  = Attachs a related file (for example the background-image)"),
        QStringLiteral("[%HTML%] = Text is in html"),
        QStringLiteral("[%MailId%] = Message ID"),
        QStringLiteral("[%NewSubject{Some Text/Commands}%]"),
        QStringLiteral("[%QuotedText%] = Insert original Text (only for reply, forward)"),
        QStringLiteral("[%UpperCase{Text}%]  = Uppercase \"Text\""),
        QStringLiteral("[%LowerCase{Text}%]  = Lowercase \"Text\""),
        QStringLiteral("[%UpperCaseFirst{Text}%]  = Uppercase first character and character after blanks from \"Text\""),
        QStringLiteral("[%LowerCaseFirst{Text}%]  = Lowercase first character and character after blanks from \"Text\""),
        QString(),
        QStringLiteral("For example:"),
        QStringLiteral("Hello [%UpperCaseFirst{[%ReplyName%]}%],"),
        QStringLiteral("[%IfOlder{5}sorry for the late reply.%]"),
        QStringLiteral("thank you for your mail."),
        QStringLiteral("[%Signatur%]"),
        QStringLiteral("[%QuotedText%] "),
        QStringLiteral("[%AttachFile{/home/anna/Documents/Price list.pdf}%]"),
        QStringLiteral("[%NewSubject{Re: [%Subject%]}%]"),
        QString(),
        QStringLiteral("Here a little bit more complicated example:"),
        QStringLiteral("<html><body background=\"paper.jpg\">"),
        QStringLiteral("<p>Hello [%UpperCaseFirst{[%ReplyName%]}%],</p>"),
        QStringLiteral("<p>thank you for your mail of [%MailDate%].</p>"),
        QStringLiteral("<p>[%Signatur%]</p>"),
        QStringLiteral("</body></html>"),
        QStringLiteral("[%RelatedFile{/home/anna/Pictures/paper.jpg}%]"),
        QStringLiteral("[%HTML%]"),
        QString(),
        QStringLiteral("If the code is html you have to insert [%HTML%]"),
        QStringLiteral("If you add a background-image you have to use [%RelatedFile{FileName}%]"),
    };
}

}  // namespace vexo
