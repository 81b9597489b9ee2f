/*
 * Builds freedesktop desktop entries for the program, writes them to the menu, autostart and
 * desktop folders, and edits mimeapps.list so that an entry becomes the default for a MIME type.
 * Commands that write an entry first check that the program path can stand in an Exec line, then
 * hand the text to writeEntry(). Failures are added to an IntegrationReport that the command
 * returns, so a caller has to look at it to learn of them. Nothing is remembered between commands:
 * whether autostart is on is read from its file each time.
 */
#include "platform/desktop_integration.h"

#include "core/base/linefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace vexo {

namespace {

const QByteArray kDefaultGroup = "[Default Applications]";

// Gives one report line, such as "The menu entry (/home/u/x.desktop): the folder cannot be made".
QString Describe(const QString& what, const QString& path, const QString& why)
{
    return QStringLiteral("%1 (%2): %3").arg(what, QDir::toNativeSeparators(path), why);
}

// The lines of a text file, each without its line break.
QList<QByteArray> TextLines(const QByteArray& text)
{
    QList<QByteArray> lines = text.split('\n');
    // Splitting "a\nb\n" yields a, b and an empty piece after the last break. That piece is no
    // line, and keeping it would add a blank line at each rewrite. Empty text ends up as an empty
    // list; real blank lines stay.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    return lines;
}

bool IsGroupHeader(const QByteArray& line)
{
    // Any bracketed line ends the group before it, whether or not its name is known here.
    return line.trimmed().startsWith('[');
}

// The key of a "key=value" line, without blanks around it; empty for other lines.
QByteArray KeyOf(const QByteArray& line)
{
    const QByteArray t = line.trimmed();
    if (t.startsWith('#'))
        return QByteArray();
    const qsizetype eq = t.indexOf('=');
    // A line such as "=x" has no key and counts as none, while " Hidden = true" gives "Hidden".
    return eq > 0 ? t.left(eq).trimmed() : QByteArray();
}

}  // namespace

DesktopLocations DesktopLocations::FromEnvironment()
{
    DesktopLocations l;
    l.applications = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    l.configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Without a desktop folder of its own the desktop is the home folder itself: no desktop.
    if (!desktop.isEmpty() && QDir::cleanPath(desktop) != QDir::cleanPath(QDir::homePath()))
        l.desktop = desktop;
    return l;
}

QString DesktopLocations::mimeAppsList() const
{
    return QDir(configHome).filePath(QStringLiteral("mimeapps.list"));
}

QString DesktopLocations::autostartEntry() const
{
    return QDir(configHome).filePath(QStringLiteral("autostart/") + QLatin1String(kMailDesktopEntry));
}

QString QuoteExecArgument(const QString& argument)
{
    QString quoted = QStringLiteral("\"");
    // First of two levels of escaping. For a$5% the loop gives "a\$5%%" with its quotes, and the
    // replacement after it turns that into "a\\$5%%". The order matters: the second pass has to
    // double the backslashes that this loop puts in.
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        else if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    // The Exec value is a string value: its own backslashes are escaped once more.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return quoted;
}

QByteArray MergeDefaultApplication(const QByteArray& mimeApps, const QByteArray& mimeType,
                                   const QByteArray& desktopId)
{
    QList<QByteArray> lines = TextLines(mimeApps);
    const QByteArray entry = mimeType + '=' + desktopId;
    qsizetype group = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The first group of this name is the one edited; a later group of the same name is left
        // alone.
        if (lines[i].trimmed() == kDefaultGroup) {
            group = i;
            break;
        }
    }
    if (group < 0) {
        // A blank line sets the new group off from what precedes it, unless the file is empty or
        // already ends with one.
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QByteArray();
        lines << kDefaultGroup << entry;
    } else {
        // Becomes the index just past the group: that of the next header, or the number of lines.
        qsizetype end = group + 1;
        while (end < lines.size() && !IsGroupHeader(lines[end]))
            ++end;
        // Starts at the header, so a group without entries gets the new line directly below it.
        // With the header at 0, a key at 1, a blank at 2 and the next header at 3, the scan stops
        // with 1 and the entry goes in at 2, before the blank.
        qsizetype lastEntry = group;
        bool replaced = false;
        for (qsizetype i = group + 1; i < end; ++i) {
            if (KeyOf(lines[i]) == mimeType) {
                // The whole line is replaced, so a value that listed several programs is reduced
                // to this one.
                lines[i] = entry;
                replaced = true;
                break;
            }
            if (!lines[i].trimmed().isEmpty())
                lastEntry = i;
        }
        if (!replaced)
            lines.insert(lastEntry + 1, entry);
    }
    // The join puts breaks only between lines, so the last one gets its own here.
    return lines.join('\n') + '\n';
}

QString IntegrationReport::message() const
{
    if (failures.isEmpty())
        return QString();
    return QStringLiteral("Not everything could be set up on the desktop:\n") + failures.join(QLatin1Char('\n'));
}

DesktopIntegration::DesktopIntegration(const QString& programPath, const DesktopLocations& locations)
    : programPath_(programPath), locations_(locations)
{
}

DesktopIntegration DesktopIntegration::ForRunningProgram()
{
    return DesktopIntegration(QCoreApplication::applicationFilePath(), DesktopLocations::FromEnvironment());
}

QByteArray DesktopIntegration::mailEntry() const
{
    // Started from the menu, "/m" stands alone and the program just starts; a mailto link comes
    // after it.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Vexo-Mail\n"
           "GenericName=Mail Client\n"
           "Exec=" + (QuoteExecArgument(programPath_) + QStringLiteral(" /m %u")).toUtf8() + "\n"
           "Icon=internet-mail\n"
           "Terminal=false\n"
           "Categories=Network;Email;\n"
           "MimeType=" + QByteArray(kMailtoMimeType) + ";\n";
}

QByteArray DesktopIntegration::emlEntry() const
{
    // %f stands for a single file, so a desktop opening several files starts the program once for
    // each. NoDisplay keeps the entry out of menus but leaves it usable as a handler.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Vexo-Mail\n"
           "Exec=" + (QuoteExecArgument(programPath_) + QStringLiteral(" %f")).toUtf8() + "\n"
           "Icon=internet-mail\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "MimeType=" + QByteArray(kEmlMimeType) + ";\n";
}

QByteArray DesktopIntegration::autostartEntry() const
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Vexo-Mail\n"
           "Exec=" + QuoteExecArgument(programPath_).toUtf8() + "\n"
           "Icon=internet-mail\n"
           "Terminal=false\n";
}

bool DesktopIntegration::programPathUsable(IntegrationReport& report) const
{
    // The entry is run from a folder the program does not choose, so a relative path would not be
    // found reliably. A control character is refused because a line break, for one, would end the
    // Exec line early.
    bool usable = !programPath_.isEmpty() && QFileInfo(programPath_).isAbsolute();
    for (const QChar c : programPath_)
        usable = usable && c.unicode() >= 0x20 && c.unicode() != 0x7F;
    if (!usable) {
        // Control characters are shown as question marks, so the failure stays on one line of the
        // report.
        QString shown = programPath_;
        for (QChar& c : shown)
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                c = QLatin1Char('?');
        report.failures << QStringLiteral("The program path \"%1\" cannot be written into a desktop entry.").arg(shown);
    }
    return usable;
}

void DesktopIntegration::writeEntry(const QString& path, const QByteArray& content, bool executable,
                                    const QString& what, IntegrationReport& report) const
{
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath() also succeeds when the folder is already there.
    if (!QDir().mkpath(folder)) {
        report.failures << Describe(what, path, QStringLiteral("the folder cannot be made"));
        return;
    }
    const WriteResult written = WriteFileAtomic(path, content);
    if (!written) {
        report.failures << Describe(what, path, written.error);
        return;
    }
    // Mode 0644, or 0755 for an executable entry, set explicitly once the file is in place. If
    // this step fails, the entry itself has still been written.
    QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    if (executable)
        mode |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    if (!QFile::setPermissions(path, mode))
        report.failures << Describe(what, path, QStringLiteral("its permissions cannot be set"));
}

void DesktopIntegration::setDefault(const QByteArray& mimeType, const char* desktopId, IntegrationReport& report) const
{
    const QString path = locations_.mimeAppsList();
    const QString what = QStringLiteral("The default program for %1").arg(QString::fromLatin1(mimeType));
    QByteArray current;
    // A missing file counts as empty and is created below. One that exists but cannot be read
    // stops the command, since merging into empty text would wipe out the user's other defaults.
    if (QFileInfo::exists(path) && !ReadWholeFile(path, current)) {
        report.failures << Describe(what, path, QStringLiteral("the file cannot be read"));
        return;
    }
    const QByteArray merged = MergeDefaultApplication(current, mimeType, desktopId);
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        report.failures << Describe(what, path, QStringLiteral("the folder cannot be made"));
        return;
    }
    const WriteResult written = WriteFileAtomic(path, merged);
    if (!written)
        report.failures << Describe(what, path, written.error);
}

IntegrationReport DesktopIntegration::registerHandler(const char* entryName, const QByteArray& entry,
                                                      const char* mimeType, const QString& what) const
{
    IntegrationReport report;
    if (programPathUsable(report))
        writeEntry(QDir(locations_.applications).filePath(QLatin1String(entryName)), entry, false, what, report);
    // The default refers to the entry by its file name alone, which the desktop looks up in its
    // applications folders.
    setDefault(mimeType, entryName, report);
    return report;
}

IntegrationReport DesktopIntegration::RegisterAsDefaultMailClient()
{
    return registerHandler(kMailDesktopEntry, mailEntry(), kMailtoMimeType, QStringLiteral("The mail program entry"));
}

IntegrationReport DesktopIntegration::RegisterEmlFileType()
{
    return registerHandler(kEmlDesktopEntry, emlEntry(), kEmlMimeType, QStringLiteral("The entry for .eml files"));
}

IntegrationReport DesktopIntegration::ShortCutStartMenu()
{
    IntegrationReport report;
    // Writes the same file with the same content as RegisterAsDefaultMailClient(), but leaves
    // mimeapps.list alone.
    if (programPathUsable(report))
        writeEntry(QDir(locations_.applications).filePath(QLatin1String(kMailDesktopEntry)), mailEntry(), false,
                   QStringLiteral("The menu entry"), report);
    return report;
}

IntegrationReport DesktopIntegration::ShortCutDesk()
{
    IntegrationReport report;
    if (!programPathUsable(report))
        return report;
    // Checked here because writeEntry() would otherwise create the missing folder and put the
    // shortcut where no desktop shows it.
    if (locations_.desktop.isEmpty() || !QFileInfo(locations_.desktop).isDir()) {
        report.failures << QStringLiteral("The desktop shortcut: there is no desktop folder%1.")
                               .arg(locations_.desktop.isEmpty()
                                        ? QString()
                                        : QStringLiteral(" (%1)").arg(QDir::toNativeSeparators(locations_.desktop)));
        return report;
    }
    // Executable, because some desktops start an entry lying on the desktop only when it has that
    // permission.
    writeEntry(QDir(locations_.desktop).filePath(QLatin1String(kMailDesktopEntry)), mailEntry(), true,
               QStringLiteral("The desktop shortcut"), report);
    return report;
}

IntegrationReport DesktopIntegration::SetStartWithSystem(bool on)
{
    IntegrationReport report;
    const QString path = locations_.autostartEntry();
    if (on) {
        if (programPathUsable(report))
            writeEntry(path, autostartEntry(), false, QStringLiteral("The autostart entry"), report);
    } else if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        // exists() follows links and is false for a dangling one, hence the extra link test;
        // remove() deletes the link, not its target. With no entry at all, autostart is already
        // off and nothing is reported.
        if (!QFile::remove(path))
            report.failures << Describe(QStringLiteral("The autostart entry"), path,
                                        QStringLiteral("the file cannot be removed"));
    }
    return report;
}

bool DesktopIntegration::StartsWithSystem() const
{
    QByteArray text;
    if (!ReadWholeFile(locations_.autostartEntry(), text))
        return false;
    for (const QByteArray& line : TextLines(text)) {
        // Hidden=true is the freedesktop way to switch an entry off without deleting it, so a file
        // that is present can still mean no autostart.
        if (KeyOf(line) == "Hidden" && line.mid(line.indexOf('=') + 1).trimmed() == "true")
            return false;
    }
    return true;
}

}  // namespace vexo
