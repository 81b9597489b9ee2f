/*
 * Turns a strip and an image index into a themed icon, and puts such icons on windows and buttons.
 * StripIconNames() picks a name table, StripIcon() checks the index and asks Qt's icon theme for
 * that name, and LoadButtonGlyphs() walks a second table that ties strip images to controls by
 * object name. InstallIconTheme() sets the theme in which those names are looked up, so it belongs
 * before the icons are used. The tables are constant and shared by all callers.
 */
#include "ui/icons/image_strips.h"

#include "ui/common/window_registry.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QWidget>

namespace vexo {

namespace {

// The position in the array is the image index, so an entry can be replaced, but inserting or
// removing one shifts those after it. The ListImage constants rely on these places:
// PriorityHighest is 17, "flag-red". Index 19 stays as an empty string to keep 20 and 21 in place.
const char* const kImageList1[] = {
    "mail-attachment",      // 0 attachment
    "mail-unread",          // 1 unread mail
    "mail-receive",         // 2 new on the server
    "mail-read",            // 3 read mail
    "mail-replied",         // 4 replied mail
    "folder",               // 5 folder
    "user-trash",           // 6 deleted-mail folder
    "folder-open",          // 7 selected folder
    "mail-folder-outbox",   // 8 to-send folder
    "folder",               // 9
    "folder",               // 10
    "mail-mark-junk",       // 11 spam folder
    "edit-delete-remove",   // 12 delete from server
    "mail-folder-sent",     // 13 sent folder
    "mail-folder-inbox",    // 14 incoming folder
    "folder",               // 15
    "folder",               // 16
    "flag-red",             // 17 priority 1 (highest)
    "flag-yellow",          // 18 priority 2
    "",                     // 19 priority 3 (normal) has no picture
    "flag-green",           // 20 priority 4
    "flag-blue",            // 21 priority 5 (lowest)
};

// Covers indices 0 to 26. The empty strings hold the gaps 14 to 21 and 23 to 25, so that
// ToolImage::Checking stays at 22 and CheckingAlternate at 26; both have the same icon name.
const char* const kImageList2[] = {
    "mail-receive",             // 0 check mail
    "mail-message-new",         // 1 new mail
    "mail-reply-sender",        // 2 reply
    "mail-reply-all",           // 3 reply all
    "mail-forward",             // 4 forward
    "edit-delete",              // 5 delete
    "mail-send",                // 6 send again
    "mail-queue",               // 7 send the mails of the to-send folders
    "document-print",           // 8 print
    "x-office-address-book",    // 9 contacts
    "view-calendar",            // 10 calendar
    "application-rss+xml",      // 11 news feeds
    "mail-mark-unread",         // 12
    "mail-receive",             // 13 check button, idle
    "", "", "", "", "", "", "", "",  // 14-21
    "process-stop",             // 22 check button, checking
    "", "", "",                 // 23-25
    "process-stop",             // 26 check button, checking
};

// Indices into this table are written as bare numbers in kButtonGlyphs, such as 30 for Form18, so
// a moved entry changes pictures there without a compile error.
const char* const kImageList3[] = {
    "mail-message-new",         // 0 new mail
    "document-print",           // 1 print
    "application-exit",         // 2 exit
    "mail-receive",             // 3 check mail
    "edit-copy",                // 4 copy
    "mail-reply-sender",        // 5 reply
    "mail-reply-all",           // 6 reply all
    "mail-forward",             // 7 forward
    "edit-delete",              // 8 delete
    "document-save",            // 9 save
    "system-run",               // 10 execute
    "folder-new",               // 11 new folder
    "document-properties",      // 12 properties
    "x-office-address-book",    // 13 contacts (add-group window)
    "edit-find",                // 14 search
    "configure",                // 15 options
    "list-add",                 // 16 new rule
    "x-office-address-book",    // 17 contacts
    "system-users",             // 18 groups
    "view-statistics",          // 19 statistics
    "help-about",               // 20 about
    "system-log-out",           // 21 logout
    "document-import",          // 22 import
    "document-export",          // 23 export
    "view-list-text",           // 24 log and source
    "application-rss+xml",      // 25 news feeds
    "mail-mark-junk",           // 26 spam list
    "edit-find",                // 27 calendar search
    "mail-mark-important",      // 28 trusted addresses
    "globe",                    // 29 web
    "view-calendar",            // 30 calendar
};

const char* const kImageList4[] = {
    "list-add",             // 0 add
    "dialog-ok-apply",      // 1 save, OK
    "window-close",         // 2 close
    "edit-delete",          // 3 delete, cancel
    "document-edit",        // 4 change
    "document-new",         // 5 new
    "go-next",              // 6 next
    "edit-find",            // 7 search
    "process-stop",         // 8 stop (the search window's Stop)
};

const char* const kToolbarImages[] = {
    "go-up",                // 0 up
    "go-down",              // 1 down
    "view-refresh",         // 2 refresh
    "document-save-as",     // 3 save as
    "document-open",        // 4 open, browse
};

// Each row gives strip, index, window name and control name; an empty control name means the
// window's own icon. For example {ImageList4, 6, "Form21", "BitBtn2"} puts "go-next" on the
// next-tip button of TipsWindow. The names must match the object names exactly: LoadButtonGlyphs()
// passes over a row it cannot match, so a renamed control loses its picture without any message.
const ButtonGlyph kButtonGlyphs[] = {
    {ImageStrip::ImageList3, 25, "NFForm", ""},
    {ImageStrip::ImageList3, 30, "Form18", ""},
    {ImageStrip::ImageList3, 30, "Form19", ""},
    {ImageStrip::ImageList3, 30, "Form27", ""},
    {ImageStrip::ImageList3, 30, "Form20", ""},
    {ImageStrip::ImageList3, 27, "Form18", "SpeedButton1"},
    {ImageStrip::ImageList3, 13, "Form11", "BitBtn1"},
    {ImageStrip::ImageList3, 16, "Form15", "BitBtn1"},
    {ImageStrip::ImageList4, 2, "Form24", "BitBtn2"},
    {ImageStrip::ImageList4, 2, "Form15", "BitBtn2"},
    {ImageStrip::ImageList4, 2, "Form2", "BitBtn22"},
    {ImageStrip::ImageList4, 2, "Form21", "BitBtn1"},
    {ImageStrip::ImageList4, 2, "Form5", "BitBtn2"},
    {ImageStrip::ImageList4, 2, "Form22", "BitBtn2"},
    {ImageStrip::ImageList4, 2, "Form23", "Button1"},
    {ImageStrip::ImageList4, 6, "Form21", "BitBtn2"},
    {ImageStrip::ImageList4, 3, "Form12", "Button2"},
    {ImageStrip::ImageList4, 3, "Form2", "BitBtn13"},
    {ImageStrip::ImageList4, 3, "Form7", "BitBtn2"},
    {ImageStrip::ImageList4, 3, "emPrw", "BitBtn2"},
    {ImageStrip::ToolbarImages, 4, "Form2", "SpeedButton2"},
    {ImageStrip::ToolbarImages, 4, "Form2", "SpeedButton1"},
    {ImageStrip::ToolbarImages, 4, "IMContacts", "Button1"},
    {ImageStrip::ImageList4, 1, "IMContacts", "Button2"},
    {ImageStrip::ImageList4, 1, "Form12", "BitBtn1"},
    {ImageStrip::ImageList4, 1, "Form2", "BitBtn8"},
    {ImageStrip::ImageList4, 1, "Form28", "BitBtn1"},
    {ImageStrip::ImageList4, 1, "Form2", "Button3"},
    {ImageStrip::ImageList4, 1, "Form4", "BitBtn1"},
    {ImageStrip::ImageList4, 1, "Form22", "BitBtn1"},
    {ImageStrip::ImageList4, 1, "Form6", "BitBtn1"},
    {ImageStrip::ImageList4, 1, "Form7", "BitBtn1"},
    {ImageStrip::ImageList4, 1, "Form8", "BitBtn1"},
    {ImageStrip::ImageList4, 1, "Form9", "BitBtn1"},
    {ImageStrip::ImageList4, 1, "InfoForm", "BitBtn1"},
    {ImageStrip::ImageList4, 1, "Form24", "BitBtn1"},
    {ImageStrip::ImageList4, 1, "emPrw", "BitBtn1"},
    {ImageStrip::ImageList4, 7, "Form10", "Button1"},
    {ImageStrip::ImageList4, 0, "Form11", "Button1"},
    {ImageStrip::ImageList4, 0, "Form12", "Button1"},
    {ImageStrip::ImageList4, 0, "Form2", "Button9"},
    {ImageStrip::ImageList4, 0, "Form2", "Button11"},
    {ImageStrip::ImageList4, 0, "Form2", "BitBtn17"},
    {ImageStrip::ImageList4, 0, "Form19", "BitBtn1"},
    {ImageStrip::ImageList4, 4, "Form12", "Button3"},
    {ImageStrip::ImageList4, 5, "Form4", "Button1"},
    {ImageStrip::ImageList4, 5, "Form22", "BitBtn3"},
    {ImageStrip::ImageList4, 5, "Form5", "BitBtn1"},
};

}  // namespace

// The span refers to a static table and carries its length, so it stays valid for the whole run
// and callers can check an index against size().
std::span<const char* const> StripIconNames(ImageStrip strip)
{
    switch (strip) {
    case ImageStrip::ImageList1: return kImageList1;
    case ImageStrip::ImageList2: return kImageList2;
    case ImageStrip::ImageList3: return kImageList3;
    case ImageStrip::ImageList4: return kImageList4;
    case ImageStrip::ToolbarImages: return kToolbarImages;
    }
    // Reached only by a value outside the enumerators; the empty span makes StripIcon() return a
    // null icon.
    return {};
}

QSize StripIconSize(ImageStrip strip)
{
    return strip == ImageStrip::ImageList2 ? QSize(24, 24) : QSize(16, 16);
}

QIcon StripIcon(ImageStrip strip, int index)
{
    const std::span<const char* const> names = StripIconNames(strip);
    // The sign is tested before the cast to size_t. ImageList4 has indices 0 to 8, so 9 gives a
    // null icon, and so does 19 of ImageList1, whose name is empty.
    if (index < 0 || size_t(index) >= names.size() || !*names[index])
        return QIcon();
    return QIcon::fromTheme(QString::fromLatin1(names[index]));
}

void InstallIconTheme()
{
    // Where the desktop's icon themes lie (XDG data folders), also on platforms whose theme
    // names none (offscreen, a bare X server).
    QStringList paths = QIcon::themeSearchPaths();
    // Empty parts are dropped, so "/a::/b" yields two folders; an unset variable yields none, and
    // the two defaults step in.
    QStringList dataDirs = QString::fromLocal8Bit(qgetenv("XDG_DATA_DIRS")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (dataDirs.isEmpty())
        dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    // The user's own data folder goes in front, so its icons are searched before those of the
    // other folders added here.
    dataDirs.prepend(QDir::homePath() + QStringLiteral("/.local/share"));
    for (const QString& dir : dataDirs) {
        const QString icons = dir + QStringLiteral("/icons");
        // Folders already in Qt's search path keep their place and are not added twice; missing
        // ones are left out.
        if (!paths.contains(icons) && QFileInfo(icons).isDir())
            paths.append(icons);
    }
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(QString::fromLatin1(kIconTheme));
    // An icon that the main theme lacks is then looked for in hicolor, the common base theme of
    // freedesktop icon themes.
    QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
}

std::span<const ButtonGlyph> ButtonGlyphs()
{
    return kButtonGlyphs;
}

void LoadButtonGlyphs(const WindowRegistry& windows)
{
    for (const ButtonGlyph& glyph : kButtonGlyphs) {
        QWidget* window = windows.find(QString::fromLatin1(glyph.window));
        // A window that is not registered is passed over, so the table may list more windows than
        // exist at this moment.
        if (!window)
            continue;
        const QIcon icon = StripIcon(glyph.strip, glyph.index);
        if (!*glyph.control) {
            window->setWindowIcon(icon);
            continue;
        }
        // The search covers all descendants and asks for a QObject because a named control may be
        // a QAction, which is no widget. With no match both casts below give null and the row has
        // no effect.
        QObject* control = window->findChild<QObject*>(QString::fromLatin1(glyph.control));
        if (auto* button = qobject_cast<QAbstractButton*>(control))
            button->setIcon(icon);
        else if (auto* action = qobject_cast<QAction*>(control))
            action->setIcon(icon);
    }
}

}  // namespace vexo
