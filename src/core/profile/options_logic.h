#pragma once
// What the options window decides without a widget: the page a node of its tree opens, the timer
// intervals of its number boxes, the edits of its lists and of the named templates, the folder of
// a manual backup, and the help text of the template placeholders.

#include "core/base/linefile.h"

#include <QDate>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>

namespace vexo {

// The pages of the options window.
enum class OptionsPage {
    None = -1,
    Checking, Editor, Attachments, Spam, Trusted,
    General, Viewer, Notification, Database, Backup, Security, Proxy, Language,
    NamedTemplates, NewTemplate, ReplyTemplate, ForwardTemplate, ReceiptTemplate, Commands,
    Count
};
// The objectName of a page ("TntTabSheet3", "TabSheet18", ...).
const char* OptionsPageName(OptionsPage page);

// The page a tree node opens: its text compared with the language lines of the tree's nodes in
// their fixed order (170, 166, 797, ..., 672); every line that equals the text chooses its page,
// so the last match wins. None when no line matches.
OptionsPage PageForNodeText(const QString& text, const QStringList& languageLines);

// A number box's text as a whole number: optional blanks around an optional sign and decimal
// digits. Nothing for any other text (the box then keeps its last number in force).
std::optional<int> WholeNumber(const QString& text);
// "Mark as read after X seconds": X seconds in milliseconds, 1 ms for 0 (a shown mail counts as
// read at once); the seconds are clamped to what a timer holds.
int MarkReadIntervalMs(int seconds);
// The longest delay of the mark-as-read box whose milliseconds fit a timer.
inline constexpr int kMaxMarkReadSeconds = 2147483;

// "Add" of the do-not-zip and warn lists: the answer in lower case with a "." in front when it
// has none; an empty answer adds nothing, nor one the list holds. The list stays sorted.
// True when the list changed.
bool AddExtension(QList<QByteArray>& list, const QString& answer);
// "Add" of an address list (spam senders, trusted addresses): the text in lower case, unless it
// is empty or the list holds it in any letter case. The list stays sorted.
bool AddAddress(QList<QByteArray>& list, const QByteArray& text);
// "Add" of a spam word: the text in Unicode lower case, also when it is listed already; nothing
// for an empty text.
bool AddSpamWord(QStringList& words, const QString& text);
// Removes the entries at the given positions (any order; positions outside the list are ignored).
template <class List> void RemoveAtPositions(List& list, QList<int> positions)
{
    std::sort(positions.begin(), positions.end(), std::greater<int>());
    int last = -1;
    for (int p : positions) {
        if (p == last || p < 0 || p >= list.size())
            continue;
        list.removeAt(p);
        last = p;
    }
}

// Named templates in the lines of Template.dat (a marker line, the name, the body lines).
// The body of the template named `name` (UTF-8), decoded line by line; empty when there is none.
QStringList NamedTemplateBody(const ByteLines& templateList, const QByteArray& name);
// Removes the first template with that name (or every one with `all`): its body, its name line
// and its marker line. True when one was removed.
bool RemoveNamedTemplate(ByteLines& templateList, const QByteArray& name, bool all = false);
// "Save": the name without any "&" (and without line breaks); nothing when it is empty. A name
// that is listed in any letter case first removes every template named exactly like it; then the
// marker, the name and the body lines (UTF-8) are appended. Returns the name stored, empty when
// nothing was saved.
QString SaveNamedTemplate(ByteLines& templateList, const QString& typedName, const QStringList& body);

// The folder of "Manual backup": the profile folder and today's date in the short date format of
// `locale`, with every "/", "\" and ":" of it made a "-" (one folder, not a path), ending in "/".
QString ManualBackupFolder(const QString& dataFolder, const QDate& today, const QLocale& locale = QLocale::system());

// The read-only help of the template placeholders (the "Commands" page), one line each.
QStringList TemplateCommandsHelp();

}  // namespace vexo
