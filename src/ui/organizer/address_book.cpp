/*
 * Ties the contact book and mail groups of one login to windows that outlive it. Program hooks
 * call bindGroups and bindContacts; each first announces null, then replaces the model this object
 * owns, then announces the new one, so that views can let go before the old model is destroyed.
 * Settings arrive through a chained hook and reach both the contact book and the quick-contacts
 * list. A release announces null once more, frees both models and empties the windows. The free
 * functions towards the end serve the organizer windows with headers, sorting, selection, key
 * presses and showing in front.
 */
#include "ui/organizer/address_book.h"

#include "core/base/linefile.h"
#include "core/charset/charset.h"
#include "core/login/user_data.h"
#include "core/profile/settings_file.h"
#include "core/state/app_state.h"
#include "core/state/session.h"
#include "core/state/user_prompt.h"
#include "organizer/mail_groups.h"
#include "ui/common/window_registry.h"
#include "ui/icons/image_strips.h"
#include "ui/mainwindow/main_window.h"
#include "ui/organizer/contact_windows.h"
#include "ui/organizer/group_windows.h"
#include "ui/organizer/import_window.h"
#include "ui/startup/program.h"
#include "ui/texts/window_texts_ui.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace vexo {

AddressBook::AddressBook(Program& program) : program_(program)
{
    program_.hooks.loadMailGroups = [this] { bindGroups(); };
    program_.hooks.reloadContactLists = [this] { bindContacts(); };
    // A listener may already sit in this hook. It is copied before the assignment and run first,
    // because a plain assignment would cut it off.
    auto before = program_.hooks.settingsLoaded;
    program_.hooks.settingsLoaded = [this, before] {
        if (before)
            before();
        applySettings(program_.settings);
    };
    // Without a main window quick_ stays null, which is why its users test it.
    if (MainWindow* main = program_.mainWindow())
        wireMainWindow(main);
}

AddressBook::~AddressBook() = default;

UserPrompt& AddressBook::prompt() const
{
    // Static, because a reference to it is returned when the program has no prompt set.
    static FixedAnswerPrompt no;
    return program_.prompt ? *program_.prompt : no;
}

AppState& AddressBook::app() const { return program_.app; }

void AddressBook::bindGroups()
{
    if (!program_.session)
        return;
    // The assignment below destroys the former model, so listeners must drop their pointer first.
    // They get the new one only after it is loaded.
    emit groupsBound(nullptr);
    groups_ = std::make_unique<MailGroupModel>(program_.session->dataFolder(), program_.session.get());
    groups_->load();
    emit groupsBound(groups_.get());
}

void AddressBook::bindContacts()
{
    // When one of these is missing the present binding stays as it is and no signal is sent.
    if (!program_.session || !program_.data || !program_.data->contacts)
        return;
    emit contactsBound(nullptr);
    UserData& data = *program_.data;
    contacts_ = std::make_unique<ContactBook>(*data.contacts, data.collectedAddresses, *program_.session,
                                              program_.optionLists);
    contacts_->setOptions(ContactOptions::FromSettings(program_.settings));
    // Connected before the reload, so that a change announced during it already refills the list.
    // The connection ends with the book, so binding again does not fill the list twice per change.
    connect(contacts_.get(), &ContactBook::contactsChanged, this, &AddressBook::fillQuickContacts);
    QString error;
    // A failed read does not stop the binding: the windows still get the book, and the error is
    // told last.
    const bool read = contacts_->ReloadContactLists(&error);
    emit contactsBound(contacts_.get());
    if (!read)
        showError(error);
}

void AddressBook::applySettings(const Settings& settings)
{
    // Settings may arrive while no book is bound; bindContacts later sets the options itself from
    // program_.settings.
    if (contacts_)
        contacts_->setOptions(ContactOptions::FromSettings(settings));
    if (quick_)
        quick_->setVisible(settings.showContacts);
}

void AddressBook::release()
{
    // The windows let go of the models first, then forget what they showed of this user.
    emit contactsBound(nullptr);
    emit groupsBound(nullptr);
    // Only now may the models go, since both null signals are out. With contacts_ null,
    // fillQuickContacts does no more than clear its list.
    contacts_.reset();
    groups_.reset();
    fillQuickContacts();
    for (const char* name : {"Form4", "Form5", "Form11", "Form12", "Form22", "IMContacts"})
        if (QWidget* w = program_.windows.find(QString::fromLatin1(name)))
            w->hide();
    // Hiding a window keeps the texts in its boxes, so these three are emptied as well.
    if (auto* editor = program_.windows.find<ContactEditorWindow>(QStringLiteral("Form22")))
        editor->setFields(ContactEditorFields());
    if (auto* dialog = program_.windows.find<AddGroupDialog>(QStringLiteral("Form11")))
        dialog->clear();
    if (auto* import = program_.windows.find<ImportContactsWindow>(QStringLiteral("IMContacts")))
        import->clear();
}

QWidget* AddressBook::window(const char* name) { return program_.createWindow(QString::fromLatin1(name)); }

QWidget* AddressBook::showWindow(const char* name)
{
    QWidget* w = window(name);
    if (w)
        ShowInFront(w);
    return w;
}

void AddressBook::showError(const QString& text)
{
    if (!text.isEmpty())
        prompt().inform(text);
}

void AddressBook::fillQuickContacts()
{
    // quick_ is a QPointer: the list is a child of the main window's folder pane and turns null
    // when that pane is deleted.
    if (!quick_)
        return;
    quick_->clear();
    if (contacts_)
        quick_->addItems(contacts_->quickContacts());
}

void AddressBook::quickContactClicked(QListWidgetItem* item)
{
    if (!item || !contacts_)
        return;
    // A line of the list carries just its text, so the address is looked up by that text,
    // converted to the ANSI bytes the lookup takes.
    const QByteArray address = contacts_->LookupContactAddress(UnicodeToAnsi(item->text()));
    if (quick_)
        quick_->clearSelection();
    // While openNewMail is empty, a click only clears the selection.
    if (openNewMail)
        openNewMail(ContactMailRequest{address, contacts_->options().autofillAddresses});
}

void AddressBook::wireMainWindow(MainWindow* main)
{
    // The quick-contacts list below the folder tree: one line per contact with an address.
    quick_ = new QListWidget(main->folderPane());
    quick_->setObjectName(QStringLiteral("ListBox1"));
    quick_->setMaximumHeight(140);
    main->folderPaneLayout()->addWidget(quick_);
    connect(quick_, &QListWidget::itemClicked, this, &AddressBook::quickContactClicked);

    // A name the main window does not know is passed over. The captures by reference last only as
    // long as this function, which is enough: connect keeps its own copy of run.
    auto onAction = [&](const char* name, auto&& run) {
        if (QAction* action = main->action(QString::fromLatin1(name)))
            connect(action, &QAction::triggered, this, run);
    };
    onAction("Contacts2", [this] { showWindow("Form5"); });
    onAction("Groups2", [this] { showWindow("Form12"); });
    onAction("Importcsv1", [this] { showWindow("IMContacts"); });
    // Unlike Importcsv1, this calls the import straight on the window without showing it first;
    // window() makes it when needed.
    onAction("ImportContacts2", [this] {
        if (auto* import = window<ImportContactsWindow>("IMContacts"))
            import->importLdif();
    });
    onAction("ImportWab1", [this] {
        if (auto* import = window<ImportContactsWindow>("IMContacts"))
            import->importWab();
    });
    if (QToolButton* button = main->toolButton(QStringLiteral("ToolButton13")))
        connect(button, &QToolButton::clicked, this, [this] { showWindow("Form5"); });
}

// ----------------------------------------------------------------- helpers of the windows

void SetModelKeepingHeaders(QAbstractItemView* view, QAbstractItemModel* model)
{
    QAbstractItemModel* old = view->model();
    if (old == model || !model)
        return;
    // Only the columns both models have are carried over: from 4 old columns to 6 new ones, 0 to 3
    // take the old texts while 4 and 5 keep the new model's own.
    if (old)
        for (int c = 0; c < std::min(old->columnCount(), model->columnCount()); ++c)
            model->setHeaderData(c, Qt::Horizontal, old->headerData(c, Qt::Horizontal));
    view->setModel(model);
}

void ShowSortIndicator(QHeaderView* header, const ColumnSortState& state)
{
    header->setSortIndicatorShown(true);
    header->setSortIndicator(state.column, state.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void SortOnHeaderClick(QHeaderView* header, std::function<void(int column)> sort,
                       std::function<ColumnSortState()> state)
{
    header->setSectionsClickable(true);
    // state is asked after sort has run, so the arrow shows the outcome of this click. Both
    // functions are copied into a connection that lasts as long as the header, so whatever they
    // capture must last that long too.
    QObject::connect(header, &QHeaderView::sectionClicked, header, [header, sort, state](int column) {
        sort(column);
        ShowSortIndicator(header, state());
    });
}

QList<int> SelectedRows(const QAbstractItemView* view)
{
    QList<int> rows;
    // A view without a model has no selection model; the result is then empty.
    if (const QItemSelectionModel* selection = view->selectionModel())
        for (const QModelIndex& index : selection->selectedRows())
            rows << index.row();
    // The selection does not promise table order: rows picked as 7, 2, 5 are returned as 2, 5, 7.
    std::sort(rows.begin(), rows.end());
    return rows;
}

namespace {

class KeyHandler : public QObject {
public:
    KeyHandler(QWidget* widget, int key, std::function<void()> run) : QObject(widget), key_(key), run_(std::move(run))
    {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* press = static_cast<QKeyEvent*>(event);
        // The keypad flag is masked out, so Enter on the keypad, which carries it, still counts as
        // pressed without modifiers. Shift, Ctrl or Alt with the key lets the event pass on.
        if (press->key() != key_ || (press->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        run_();
        return true;
    }
private:
    int key_;
    std::function<void()> run_;
};

}  // namespace

void NameWindow(QDialog* window, const char* name, const char* caption, int icon, bool sizeGrip)
{
    window->setObjectName(QString::fromLatin1(name));
    // The caption is read as Latin-1; UTF-8 text beyond ASCII would come out garbled.
    window->setWindowTitle(QString::fromLatin1(caption));
    window->setWindowIcon(StripIcon(ImageStrip::ImageList3, icon));
    window->setSizeGripEnabled(sizeGrip);
}

void FinishWindow(QWidget* window)
{
    ApplyWindowRows(window, TextGroup::Windows, {});
    // LoadButtonGlyphs takes a registry, so one holding just this window limits the work to it.
    WindowRegistry one;
    one.add(window);
    LoadButtonGlyphs(one);
}

void OnKeyPress(QWidget* widget, int key, std::function<void()> run)
{
    // The widget owns the handler as its parent. Of two handlers for the same key on one widget,
    // the later one runs and stops the event before the earlier sees it.
    new KeyHandler(widget, key, std::move(run));
}

void ShowInFront(QWidget* window)
{
    // Qt applies a new modality only when a window is shown again, so a visible one is left alone.
    // NonModal is set explicitly, because the same window may have been modal at its last showing.
    if (!window->isVisible()) {
        QWidget* modal = QApplication::activeModalWidget();
        window->setWindowModality(modal && modal != window ? Qt::ApplicationModal : Qt::NonModal);
    }
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace vexo
