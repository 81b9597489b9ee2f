#pragma once
// `EditorWindows`: every compose window of the program, a growing array whose hidden windows are
// free slots, and the routines that fill one: `OpenMailEditor` (a new mail or an answer to a
// stored mail in one of the five modes) and `OpenNewMailEditor` (a new mail addressed from
// outside: a mailto link, a contact, the server preview). What a window opens with is worked out
// by compose/editor/editor_opening.h; this class acquires the window, applies the content and
// shows it.
//
// It also carries the editor's entry points in the rest of the program (InstallEditorWindows):
// the main window's New, Reply, Reply all, Forward and Send again commands on the selected rows
// (tool bar, menus, list menu, keys), the template drop-downs `PopupMenu7` and `PopupMenu8` and
// the editors' template menus (`RebuildTemplateMenus`), mailto links of the reading pane, the
// language texts of the editors, the account boxes after a change of the accounts, and the
// refusal to close or log out while an editor is open.

#include "compose/editor/editor_opening.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <memory>
#include <vector>

namespace vexo {

class EditorWindow;
class Program;

class EditorWindows : public QObject {
    Q_OBJECT
public:
    // `startupEditor` is the program block's TVEditor: the keeper of the editors' size.
    EditorWindows(Program& program, EditorWindow* startupEditor, QObject* parent = nullptr);
    ~EditorWindows() override;

    // `OpenMailEditor`: the filled window, shown; null when the mail is no longer in the index
    // (nothing opens and nothing is said).
    EditorWindow* OpenMailEditor(const MailKey& key, TEditorMode mode, const QByteArray& templateName = QByteArray());
    // `OpenNewMailEditor`: the slot of the window it filled (-1 when nobody is logged in). Without
    // `offerCollectedAddresses` ("Autofill eMail-Addresses" off, from a contact) the recipient
    // box offers none of the collected addresses.
    int OpenNewMailEditor(const QString& recipient, const QString& subject, const QString& body,
                          bool offerCollectedAddresses = true);
    // A mailto link (the text from its "mailto" on, percent escapes as given): a new mail with its
    // recipient, subject and body. `evenWhenEmpty`: also when the link names none of the three.
    int OpenMailtoLink(const QString& link, bool evenWhenEmpty);

    // The common mail command on the rows the message list has selected (one editor per row, in
    // row order); nothing without a selection. The template name is passed on (Reply drop-down).
    void MailCommand(TEditorMode mode, const QByteArray& templateName = QByteArray());
    // New mail, with the template of a New-mail drop-down item or the default one.
    void NewMailCommand(const QByteArray& templateName = QByteArray());

    // `AcquireEditorSlot`.
    int AcquireEditorSlot();
    int count() const { return slots_.count(); }
    int length() const { return slots_.length(); }
    EditorWindow* window(int slot) const;
    // The windows of the array (hidden ones too).
    QList<QWidget*> windows() const;
    // "An editor window is open": some window of the array is visible.
    bool anyOpen() const;

    // `RebuildTemplateMenus`: every editor's template menu and the main window's drop-downs.
    void RebuildTemplateMenus();
    // `FillEditorAccountCombo` of every editor, keeping each box's text.
    void refreshAccountBoxes();
    // The login goes: every window is freed (they are all hidden by then).
    void releaseAll();

    // Where the content of an opening comes from (the login's data and the settings).
    EditorOpeningContext openingContext() const;

private:
    void apply(int slot, const EditorContent& content);
    void fillAccountBox(EditorWindow* window) const;
    void selectDefaultAccount(EditorWindow* window) const;
    QSize editorSize() const;
    void windowClosed(EditorWindow* window);

    Program& program_;
    QPointer<EditorWindow> startup_;
    EditorSlotTable slots_;
    std::vector<std::unique_ptr<EditorWindow>> windows_;
};

// The program block's editor instance ("VEditor") with the program's EditorWindows, wired into
// the main window and the start-up (the factory of "VEditor").
QWidget* CreateStartupEditor(Program& program);
// The program's EditorWindows (null before the start-up editor exists).
EditorWindows* FindEditorWindows(const Program& program);

}  // namespace vexo
