#pragma once
// The window-text table: which line of the language file goes to which control of which window.
//
// Every row names a window by its instance objectName (the window class without its leading "T":
// `TForm1` is "Form1", `TInfoForm` is "InfoForm", `TemPrw` is "emPrw") and a control by its
// objectName inside that window. A window built later needs nothing but the right objectNames and
// a call to ApplyWindowTexts (src/ui/texts/apply_language.h) when it is created; the language
// test then checks its rows automatically.
//
// How a row's text reaches its control (TextTarget):
//   Caption        the control's text (label, button, check box, menu item, tab page, group box)
//   Hint           the control's tool tip
//   Column         the header text of list column `index`
//   ColumnDropLast the same, the line without its last character
//   Item           item `index` of a combo box or radio group, replaced in place
//   WindowCaption  the window's title (the control name is empty)
//
// The tables here hold no Qt widget: tests read them directly.

#include <QList>
#include <QString>
#include <QStringList>
#include <span>

namespace vexo {

struct AppState;

enum class TextTarget { Caption, Hint, Column, ColumnDropLast, Item, WindowCaption };

struct WindowTextRow {
    int line;
    const char* window;   // instance objectName
    const char* control;  // objectName inside the window; "" for WindowCaption
    TextTarget target;
    int index;            // column or item number; -1 otherwise
};

// The groups of rows, each applied by its own routine.
enum class TextGroup {
    Windows,        // ApplyLanguage: every window created once at start-up
    Viewer,         // ApplyLanguageToViewers: each viewer window
    Editor,         // ApplyLanguageToEditor: one editor window when it opens
    AllEditors,     // ApplyLanguageToAllEditors: the editor rows but line 42
    StartupEditor,  // ApplyLanguageToAllEditors for the editor made at start-up: also not 705, 802
    PasswordForm,   // ApplyLanguageToPasswordForm
};

std::span<const WindowTextRow> WindowTextRows(TextGroup group);

// The lists of ApplyLanguage that are filled from several lines. `inPlace`: only the items given
// are replaced (the list keeps its length); otherwise the list is emptied first. `selectFirst`:
// the first item is selected afterwards.
enum class ItemSource { Lines, FilterConditions, FilterActions };
struct ItemListRow {
    const char* window;
    const char* control;
    ItemSource source;
    QList<int> lines;  // for ItemSource::Lines
    bool inPlace;
    bool selectFirst;
};
const QList<ItemListRow>& ItemListRows();

// The Options tree rebuilt by ApplyLanguage: top-level nodes with their children, as lines. The
// order of the nodes chooses the Options window's pages.
struct OptionsTreeNode {
    int line;
    QList<int> children;
};
const QList<OptionsTreeNode>& OptionsTreeLayout();
// The window and tree control of the Options tree.
inline constexpr const char* kOptionsWindow = "Form2";
inline constexpr const char* kOptionsTree = "TreeView1";

// The text a row puts on its control, from `languageLines` (short files fall back to English).
QString RowText(const WindowTextRow& row, const QStringList& languageLines);

// The texts an item list receives.
QStringList ItemListTexts(const ItemListRow& row, const QStringList& languageLines);

// Every window that any row names (sorted, once each).
QStringList WindowsInTable();

// A language name from Setup.ini is used only when it names a file "<name>.txt" that lies in the
// Languages folder of the program folder itself: no folder part, no "..", no other extension.
// Returns the file's path, empty when the name names no such file.
QString LanguageFilePath(const QString& programFolder, const QString& languageName);
// The base names of the files of the Languages folder, sorted (the Options' choices).
QStringList AvailableLanguages(const QString& programFolder);

}  // namespace vexo
