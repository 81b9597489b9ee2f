#pragma once
// The program's pictures: one table per image strip that maps each image index to a freedesktop
// icon name, drawn from the icon theme the scripts install (breeze, SVG through Qt's icon engine).
// Code that shows "image 13 of ImageList2" asks StripIcon(ImageStrip::ImageList2, 13); no icon
// is drawn by hand.
//
//   ImageList1     16 px  the message list and the folder tree (rows, nodes, priorities)
//   ImageList2     24 px  the main tool bar (the check button's idle image is 13)
//   ImageList3     16 px  menus and window icons
//   ImageList4     16 px  dialog buttons (add, OK, close, delete, new, next, search)
//   ToolbarImages  16 px  small browse and open buttons

#include <QIcon>
#include <QList>
#include <QSize>
#include <span>

namespace vexo {

class WindowRegistry;

enum class ImageStrip { ImageList1, ImageList2, ImageList3, ImageList4, ToolbarImages };

// Image indices of ImageList1 that the tree and the lists name.
namespace ListImage {
inline constexpr int Attachment = 0, Unread = 1, NewOnServer = 2, Read = 3, Replied = 4, Folder = 5,
                     DeletedFolder = 6, SelectedFolder = 7, OutboxFolder = 8, SpamFolder = 11,
                     DeleteFromServer = 12, SentFolder = 13, InboxFolder = 14, PriorityHighest = 17,
                     PriorityHigh = 18, PriorityLow = 20, PriorityLowest = 21;
}
// Image indices of ImageList2 (the main tool bar).
namespace ToolImage {
inline constexpr int CheckMail = 0, NewMail = 1, Reply = 2, ReplyAll = 3, Forward = 4, Delete = 5,
                     SendAgain = 6, SendOutbox = 7, Print = 8, Contacts = 9, Calendar = 10, NewsFeeds = 11,
                     CheckIdle = 13, Checking = 22, CheckingAlternate = 26;
}

// The icon names of a strip, by image index ("" where an index has no picture).
std::span<const char* const> StripIconNames(ImageStrip strip);
// The pixel size the strip is drawn at.
QSize StripIconSize(ImageStrip strip);
// The icon of an image index; a null icon for an index without a picture.
QIcon StripIcon(ImageStrip strip, int index);

// Makes the icon theme the program's own, whatever the desktop's theme is. Call once after the
// QApplication exists.
void InstallIconTheme();
// The theme InstallIconTheme sets.
inline constexpr const char* kIconTheme = "breeze";

// The buttons and windows that take a picture of a strip at start-up (LoadButtonGlyphs).
struct ButtonGlyph {
    ImageStrip strip;
    int index;
    const char* window;   // instance objectName
    const char* control;  // "" for the window's own icon
};
std::span<const ButtonGlyph> ButtonGlyphs();
// `LoadButtonGlyphs`: puts those pictures on every listed control that exists.
void LoadButtonGlyphs(const WindowRegistry& windows);

}  // namespace vexo
