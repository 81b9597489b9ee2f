#pragma once
// Puts the language texts into the windows, driven by the window-text table
// (mainwindow/texts/window_texts.h): LoadLanguage, ApplyLanguage, ApplyLanguageToViewers,
// ApplyLanguageToEditor, ApplyLanguageToAllEditors, ApplyLanguageToPasswordForm and
// SetInterfaceFont.
//
// For a window built later:
//   - give the window its instance objectName ("Form12") and its controls the names the table
//     uses (menu items are QActions or QMenus, columns are the header of a QTreeWidget, a
//     QTableWidget or any item view whose model takes header data, item lists are combo boxes,
//     list widgets or RadioGroupBox, and the Options tree "TreeView1" of "Form2" is a QTreeWidget);
//   - make it through its factory in ui/startup/window_factories.cpp: Program::createWindow
//     registers it and gives it the texts of the language in use (WindowTexts::applyToWindow).
// Viewer and editor windows made on demand call applyToViewer / ApplyLanguageToEditor when filled.

#include "mainwindow/texts/window_texts.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

namespace vexo {

struct AppState;
class WindowRegistry;

// The control a row names: the window itself for an empty name, else the first descendant
// (widget, action or menu) with that objectName.
QObject* FindWindowControl(QWidget* window, const QString& name);

// Sets one row's text on its control. False when the control is missing or takes no text.
bool ApplyTextRow(QWidget* window, const WindowTextRow& row, const QStringList& languageLines);
// Refills one item list. False when the control is missing or is no list.
bool ApplyItemList(QWidget* window, const ItemListRow& row, const QStringList& languageLines);
// Every row of `group` whose window is `window`'s objectName (or, for viewer and editor groups,
// every row of the group).
void ApplyWindowRows(QWidget* window, TextGroup group, const QStringList& languageLines);

class WindowTexts {
public:
    WindowTexts(AppState& app, WindowRegistry& windows);

    // Filled by the windows that come later; each may stay empty.
    std::function<QList<QWidget*>()> viewerWindows;   // ViewerWindows
    std::function<QList<QWidget*>()> editorWindows;   // EditorWindows (the start-up editor is "VEditor" in the registry)
    std::function<bool()> viewerWordWrap;             // the Options' "Word wrap in Viewer"
    std::function<void()> reloadBackupSettings;       // LoadBackupSettings into the Options window

    // Loads Languages/<name>.txt when the name names a file of that folder (else the table stays
    // as it is), then applies the texts everywhere.
    bool LoadLanguage(const QString& name);
    void ApplyLanguage();
    void ApplyLanguageToViewers();
    void ApplyLanguageToEditor(QWidget* editor);
    void ApplyLanguageToAllEditors();
    void ApplyLanguageToPasswordForm();
    // The family of every window's font (and of the controls with fonts of their own); an empty
    // name does nothing. Viewers and editors made later take it when their texts are applied.
    void SetInterfaceFont(const QString& name);
    const QString& interfaceFontName() const { return interfaceFont_; }

    // The texts of the language in use for one window just built (its ApplyLanguage rows and
    // item lists, and the interface font).
    void applyToWindow(QWidget* window);
    // A viewer or editor window made on demand.
    void applyToViewer(QWidget* viewer);

private:
    void applyFont(QWidget* window) const;
    void rebuildOptionsTree();

    AppState& app_;
    WindowRegistry& windows_;
    QString interfaceFont_;
};

}  // namespace vexo
