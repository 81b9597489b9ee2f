#pragma once
// The program's place on the desktop, by the freedesktop conventions: the menu entry that also
// handles mailto links ("/m" and the link), a hidden entry that opens .eml files, the defaults
// for both in mimeapps.list, the autostart entry and a copy of the menu entry on the desktop.
// Every target is written on its own: one that fails does not keep the others from being
// written, and every failure is collected into one report. Files are replaced atomically.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vexo {

inline constexpr const char* kMailDesktopEntry = "vexo-mail.desktop";
inline constexpr const char* kEmlDesktopEntry = "vexo-mail-eml.desktop";
inline constexpr const char* kMailtoMimeType = "x-scheme-handler/mailto";
inline constexpr const char* kEmlMimeType = "message/rfc822";

// Where the desktop looks for what the program writes.
struct DesktopLocations {
    QString applications;  // $XDG_DATA_HOME/applications: the menu and the handlers
    QString configHome;    // $XDG_CONFIG_HOME: mimeapps.list and autostart/
    QString desktop;       // the user's desktop folder (XDG_DESKTOP_DIR); empty when there is none

    static DesktopLocations FromEnvironment();
    QString mimeAppsList() const;
    QString autostartEntry() const;
};

// One argument of an Exec line, quoted as the freedesktop desktop-entry format demands: in double
// quotes, with '"', '`', '$' and '\' escaped by a backslash and '%' doubled, and then the escapes
// of a string value applied (so a backslash of the argument is written as four).
QString QuoteExecArgument(const QString& argument);

// mimeapps.list with `desktopId` as the default application of `mimeType`: the key is set in the
// group [Default Applications] (made when missing); every other line stays as it was.
QByteArray MergeDefaultApplication(const QByteArray& mimeApps, const QByteArray& mimeType,
                                   const QByteArray& desktopId);

// The outcome of one command: one line per target that failed.
struct IntegrationReport {
    QStringList failures;
    bool ok() const { return failures.isEmpty(); }
    // Every failure in one message; empty when all went well.
    QString message() const;
};

class DesktopIntegration {
public:
    DesktopIntegration(const QString& programPath, const DesktopLocations& locations);
    // The running program with the locations of the environment.
    static DesktopIntegration ForRunningProgram();

    // "Use Vexo-Mail as Default-Mailclient.": the menu entry, which opens mailto links, and the
    // default handler of mailto links in mimeapps.list.
    IntegrationReport RegisterAsDefaultMailClient();
    // "Register eml": the entry that opens .eml files and the default for their type.
    IntegrationReport RegisterEmlFileType();
    // "Create a Shurtcut in the Startmenu": the menu entry.
    IntegrationReport ShortCutStartMenu();
    // "Create a Shortcut on the Desktop": a launchable copy of the menu entry on the desktop.
    IntegrationReport ShortCutDesk();
    // "Run Vexo-Mail with windows": the autostart entry written or removed.
    IntegrationReport SetStartWithSystem(bool on);
    // Whether the program starts with the session (the box's state at every login).
    bool StartsWithSystem() const;

    // The entries as written.
    QByteArray mailEntry() const;
    QByteArray emlEntry() const;
    QByteArray autostartEntry() const;

private:
    // False (with a failure line) when the program path cannot stand in an Exec line.
    bool programPathUsable(IntegrationReport& report) const;
    void writeEntry(const QString& path, const QByteArray& content, bool executable, const QString& what,
                    IntegrationReport& report) const;
    void setDefault(const QByteArray& mimeType, const char* desktopId, IntegrationReport& report) const;
    // A handler entry and its default in mimeapps.list, each written on its own.
    IntegrationReport registerHandler(const char* entryName, const QByteArray& entry, const char* mimeType,
                                      const QString& what) const;

    QString programPath_;
    DesktopLocations locations_;
};

}  // namespace vexo
