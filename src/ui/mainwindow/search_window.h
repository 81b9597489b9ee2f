#pragma once
// `TForm10` "Search": the word box `Edit1`, "Search only in Subject/Filenames/Adress"
// (`CheckBox1`), the folder box `ComboBox1` ("All" and every folder), `Button1` "Search" and its
// "Stop" beside it, the result list `ListView2` over a SearchResultsModel, the status bar
// `StatusBar1` with the row count and, while a search runs, its progress, and the result menu
// `PopupMenu1`.
//
// A search runs on a thread of its own (MailSearchJob): the window stays usable, rows appear as
// they are found, and Stop, a new search, closing the window and the logout end it.
//
// Calls for the rest of the program:
//   showSearch()               Search › Search and File › Export eMails › eml: the folder box
//                              filled, the window shown
//   searchFor(mode, text)      the main window's address searches: "Show eMail-traffic with that
//                              person" (SearchMode::Traffic with the row's From), Edit › "Search
//                              Mails sended from" (SentFrom) and "Search eMails recieved from"
//                              (ReceivedBy) with the clicked item's caption
//   moveSelectedTo(folder)     a drop of the selected rows on a folder of the tree (the tree
//                              takes drags of `ListView2`; ConnectSearchWindow registers it)
//   releaseLogin()             before the login's data is freed
// The commands that belong to other windows go through `commands`.

#include "core/store/mail_file.h"
#include "mainwindow/search/mail_search.h"
#include "mainwindow/search/search_results_model.h"

#include <QDialog>
#include <QTreeView>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QStatusBar;

namespace vexo {

class MailStore;
class Program;
class ProfileMailState;
struct UpkeepContext;
struct UserData;

// `ListView2`: the result rows with their pictures, dragged by the selected rows; the released
// keys and the context menu are handed to the window.
class SearchResultsView : public QTreeView {
    Q_OBJECT
public:
    explicit SearchResultsView(QWidget* parent = nullptr);

    // A released key (not a bare modifier, not a repeat); Escape arrives pressed.
    std::function<void(QKeyEvent* event)> onKeyUp;
    std::function<void(const QPoint& globalPos)> onContextMenu;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
};

class SearchWindow : public QDialog {
    Q_OBJECT
public:
    explicit SearchWindow(Program& program, QWidget* parent = nullptr);
    ~SearchWindow() override;

    // What the result list hands to other windows. Each may stay empty.
    struct Commands {
        // `ShowMail` in the reading pane (a click, a released key, a double click).
        std::function<void(const MailKey& mail)> showMail;
        // A double click also opens the mail in a viewer window.
        std::function<void(const MailKey& mail, const QByteArray& folder)> openInViewer;
        // `OpenMailEditor` for a stored mail: mode 3 Reply, 1 Forward, 2 Send again; no template.
        std::function<void(const MailKey& mail, const QByteArray& folder, int editorMode)> openEditor;
        // "Add to contacts": the contact editor for a new contact with this address and name.
        std::function<void(const QByteArray& address, const QByteArray& name)> addToContacts;
        // Before a mail is shown: the new-mail sound and the main list's mark-as-read timer stop.
        std::function<void()> stopNewMailSound;
        std::function<void()> stopMarkAsReadTimer;
        // The reading pane is emptied before a move or a delete.
        std::function<void()> clearReadingPane;
        // The spam sender list of the options (SpamList.dat); null while none is loaded.
        std::function<QList<QByteArray>*()> spamSenders;
    } commands;

    // Editor modes of the result menu.
    static constexpr int kForwardMode = 1, kSendAgainMode = 2, kReplyMode = 3;

    // "All" followed by every folder of the login, the first entry selected.
    void prepareFolders();
    void showSearch();
    void searchFor(SearchMode mode, const QString& text);

    // `Button1Click`: an empty word box is told so; otherwise the word search.
    void searchButtonClicked();
    // `SearchMails` with the word box, the check box and the folder box.
    void searchMails();
    // Starts a search (the one under way stops); the rows go and come as they are found.
    void startSearch(const SearchQuery& query);
    void stopSearch();
    bool searchRunning() const;

    // The result menu's commands on the selected rows.
    void moveToCommand();
    void moveSelectedTo(const QByteArray& folder);
    void deleteSelected();
    void openEditors(int editorMode);
    void addSenderToContacts();
    void changeSpamList(bool add);
    void exportSelected(bool asHtml);
    // The selected mail in the reading pane (and, with `inViewer`, in a viewer window).
    void showSelectedMail(bool inViewer);

    // Stops the search, empties the list and hides the window: nothing of the user stays.
    void releaseLogin();

    SearchResultsModel& model() { return model_; }
    SearchResultsView* resultList() const { return list_; }
    QLineEdit* wordBox() const { return words_; }
    QCheckBox* headersOnlyBox() const { return headersOnly_; }
    QComboBox* folderBox() const { return folders_; }
    QPushButton* searchButton() const { return search_; }
    QPushButton* stopButton() const { return stop_; }
    QProgressBar* progressBar() const { return progress_; }
    QMenu* resultMenu() const { return popup_; }
    QString statusText() const;
    // The selected rows, in row order.
    QList<int> selectedRows() const;

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    UserData* data() const;
    MailStore* store() const;
    QString languageText(int line, const char* fallback) const;
    void setStatus(const QString& text);
    void showRowCount();
    void searchStarted();
    void hitsArrived(const QList<SearchHit>& hits);
    void progressMade(qint64 done, qint64 total);
    void searchFinished(const SearchOutcome& outcome);
    void setRunning(bool running);
    void listKeyUp(QKeyEvent* event);
    void showResultMenu(const QPoint& globalPos);
    void prepareUpkeep(UpkeepContext& ctx);
    // The row a click or a key shows: the current row when it is selected, else the first one.
    int shownRow() const;
    void showMailOfRow(int row, bool inViewer);
    void buildMenu();
    void updateOwnTexts();

    Program& program_;
    SearchResultsModel model_;
    QLineEdit* words_;
    QCheckBox* headersOnly_;
    QComboBox* folders_;
    QPushButton* search_;
    QPushButton* stop_;
    SearchResultsView* list_;
    QStatusBar* statusBar_;
    QLabel* status_;
    QProgressBar* progress_;
    QMenu* popup_;
    QAction* delete_ = nullptr;
    // The search of this login: made for the store it reads, gone with the login.
    std::unique_ptr<ProfileMailState> unread_;
    std::unique_ptr<MailSearchJob> job_;
    MailStore* jobStore_ = nullptr;
    QString lastExportFolder_;
};

// Connects the main window's commands that open the search window, and its release at logout
// and close.
void ConnectSearchWindow(Program& program, SearchWindow* search);

}  // namespace vexo
