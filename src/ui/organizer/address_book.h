#pragma once
// The contacts and mail groups of the login behind the windows that show them: the contact list
// (`TForm5`), the contact editor (`TForm22`), the contact picker (`TForm4`), the mail groups
// (`TForm12`), the add-group dialog (`TForm11`), the import window (`TIMContacts`) and the main
// window's quick-contacts list (`ListBox1`).
//
// The windows live as long as the program; the ContactBook and the MailGroupModel belong to one
// login. The start-up binds them when it loads the groups and the contact lists (the hooks
// loadMailGroups and reloadContactLists), and the program releases them before the login's data
// is freed: the windows then show empty tables, hide, and keep nothing of the former user.
//
// Seams for the mail editor, which comes later:
//   - openNewMail: the contact list's "eMail" command and a click in the quick-contacts list
//     (`OpenNewMailEditor` with a recipient and no account, subject or body);
//   - ContactPickerWindow::pickRecipient / pickRecipients and MailGroupsWindow::chooseGroup: the
//     editor's To, Cc, Bcc and Groups commands (ui/organizer/contact_windows.h, group_windows.h).

#include "organizer/contact_book.h"

#include <QObject>
#include <QListWidget>
#include <QPointer>
#include <functional>
#include <memory>

class QAbstractItemView;
class QDialog;
class QHeaderView;

namespace vexo {

class MailGroupModel;
class MainWindow;
class Program;
class UserPrompt;
struct AppState;
struct Settings;

class AddressBook : public QObject {
    Q_OBJECT
public:
    // Fills the program's loadMailGroups and reloadContactLists hooks, puts the quick-contacts
    // list into the main window and connects the main window's commands that open these windows.
    explicit AddressBook(Program& program);
    ~AddressBook() override;

    // Null between logins.
    ContactBook* contacts() const { return contacts_.get(); }
    MailGroupModel* groups() const { return groups_.get(); }
    UserPrompt& prompt() const;
    AppState& app() const;

    // `LoadMailGroups` and `ReloadContactLists` of the start-up, over the login's data.
    void bindGroups();
    void bindContacts();
    // The login's settings were loaded: the options the contact lists follow and whether the
    // quick-contacts list is shown.
    void applySettings(const Settings& settings);
    // Before the login's data is freed.
    void release();

    // Makes the window `name` when it is not made yet and shows it in front. While a modal
    // window is open (the picker, the groups window of the editor) it is shown modal above it,
    // so that it can be used from there.
    QWidget* showWindow(const char* name);
    // The window `name`, made when it is not made yet.
    QWidget* window(const char* name);
    template <class W> W* window(const char* name) { return qobject_cast<W*>(window(name)); }

    // A file error or another failure of a command, in an information box.
    void showError(const QString& text);

    // The mail editor's `OpenNewMailEditor` for a recipient; empty until the editor exists.
    std::function<void(const ContactMailRequest& request)> openNewMail;

    QListWidget* quickContacts() const { return quick_; }
    // A click on a line of the quick-contacts list: a new mail to the address of that contact.
    void quickContactClicked(QListWidgetItem* item);

signals:
    // The login's contact book and groups, or null when they are released.
    void contactsBound(ContactBook* contacts);
    void groupsBound(MailGroupModel* groups);

private:
    void wireMainWindow(MainWindow* main);
    void fillQuickContacts();

    Program& program_;
    std::unique_ptr<ContactBook> contacts_;
    std::unique_ptr<MailGroupModel> groups_;
    QPointer<QListWidget> quick_;
};

// Puts `model` on `view`, carrying over the header texts the language gave the model before
// (the language's texts stay when a login's model replaces the empty one of the start).
void SetModelKeepingHeaders(QAbstractItemView* view, QAbstractItemModel* model);
// A header click on a table of these windows sorts it through `sort`; the header shows the sort
// column and direction that `state` gives afterwards.
void SortOnHeaderClick(QHeaderView* header, std::function<void(int column)> sort,
                       std::function<ColumnSortState()> state);
void ShowSortIndicator(QHeaderView* header, const ColumnSortState& state);
// The selected rows of `view`, in table order.
QList<int> SelectedRows(const QAbstractItemView* view);
// Shows `window` in front; modal while another modal window is open.
void ShowInFront(QWidget* window);
// Gives one of these windows its instance name, its built-in caption and picture `icon` of
// ImageList3 as its window icon; a size grip where the window is resized often.
void NameWindow(QDialog* window, const char* name, const char* caption, int icon, bool sizeGrip = true);
// The end of a window's making: its built-in English texts and the button pictures of the
// glyph table (LoadButtonGlyphs puts them on again at every start-up).
void FinishWindow(QWidget* window);
// `run` on each press of `key` (without modifiers) in `widget`; the key goes no further.
void OnKeyPress(QWidget* widget, int key, std::function<void()> run);

}  // namespace vexo
