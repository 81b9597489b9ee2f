/*
 * Reads and writes three line files of a profile in which the line number alone says what a value
 * is. The writers put out a fixed sequence, and the loaders take the same positions back, so any
 * change of order has to be made on both sides. Loading fills a structure that already holds
 * defaults: values before the first missing or bad line come from the file, the rest stay.
 * Setup.ini also takes six values from WindowState.dat, which win over its own. Saves that are
 * given a session are refused after an aborted start-up; those given a folder write without
 * asking.
 */
#include "core/profile/settings_file.h"

#include "core/base/daynumber.h"
#include "core/base/scramblers.h"
#include "core/profile/profile_error.h"
#include "core/state/session.h"

#include <QDir>
#include <QFileInfo>
#include <cctype>
#include <climits>

namespace vexo {

namespace {

// Applies lines in order; the first missing or bad line stops it, and every later call is a no-op.
class LineReader {
public:
    // Keeps a reference, not a copy, so the lines must outlive the reader.
    explicit LineReader(const ByteLines& lines) : lines_(lines) {}
    bool ok() const { return ok_; }
    // False for every index once the reader has stopped, even for lines that exist. That is how
    // one bad line shields all later fields.
    bool has(int i) const { return ok_ && i < lines_.size(); }
    // No check of its own; the index has to have passed has() first.
    const QByteArray& at(int i) const { return lines_[i]; }

    void text(int i, QByteArray& out)
    {
        if (!has(i))
            return stop();
        out = lines_[i];
    }
    // Only a missing line stops the reader. Any text other than "True" is a valid false.
    void boolean(int i, bool& out)
    {
        if (!has(i))
            return stop();
        out = ReadBoolLine(lines_[i]);
    }
    // For proxy.ini, whose writer uses "true" and "false" in lower case; boolean() would read each
    // of them as false.
    void lowerBoolean(int i, bool& out)
    {
        if (!has(i))
            return stop();
        out = lines_[i] == "true";
    }
    // The one reader method that looks at the content: a line that is no 32-bit decimal number
    // stops the loading and leaves the field as it was.
    void integer(int i, int& out)
    {
        if (!has(i))
            return stop();
        const auto v = ParseDecimal32(lines_[i]);
        if (!v)
            return stop();
        out = *v;
    }
    void stop() { ok_ = false; }

private:
    const ByteLines& lines_;
    bool ok_ = true;
};

// A line break inside a value would push every later line down by one, and the loader would give
// the values to the wrong fields.
QByteArray T(const QByteArray& v) { return RemoveLineBreaks(v); }
QByteArray N(int v) { return QByteArray::number(v); }

}  // namespace

// ----------------------------------------------------------------- Setup.ini

Settings Settings::Defaults(const QString& programFolder)
{
    // Starts from the member defaults and adds what depends on the installation. The path is kept
    // as file-name bytes because it is written as a byte line; the availability is looked up on
    // disk now.
    Settings s;
    const QString sound = QDir(programFolder).absoluteFilePath(QStringLiteral("sound.mid"));
    s.soundFilePath = QFile::encodeName(sound);
    s.soundAvailable = QFileInfo::exists(sound);
    return s;
}

int Settings::checkIntervalMs() const
{
    // Clamped before the multiplication, so an odd number from the file cannot overflow or give a
    // negative interval. 15 minutes give 900000 ms; 0 or less gives 0.
    const int minutes = qBound(0, checkIntervalMinutes, kMaxCheckIntervalMinutes);
    return minutes * 60000;
}

ByteLines SettingsToLines(const Settings& s)
{
    ByteLines l;
    l << BoolLine(s.deleteAttachmentsWithMail) << BoolLine(s.editorMoreStyling) << BoolLine(s.quoteWholeMail)
      << N(s.checkIntervalMinutes) << BoolLine(s.trayIconOnNewMail) << BoolLine(s.soundOnNewMail)
      << BoolLine(s.autoCheck) << BoolLine(!s.offlineMode) << BoolLine(s.neverShowHtml) << T(s.viewerFontName)
      << N(s.backgroundColor) << N(s.textSize) << BoolLine(s.alwaysShowHtml) << BoolLine(s.editorUnicode)
      << T(s.languageName) << BoolLine(s.newMailsOnTop) << BoolLine(s.allowScripts) << BoolLine(s.allowActiveX)
      << T(s.defaultAccountName) << BoolLine(s.scanStoreAtStart) << BoolLine(s.dateWindowShown)
      << BoolLine(s.dialAutomatically) << T(s.dialUpEntry) << BoolLine(s.autofillAddresses)
      << BoolLine(s.addProgramSignature) << T(s.startPasswordLine) << BoolLine(s.emptyTrashAtNextStart)
      << BoolLine(s.plainTextDefault) << BoolLine(s.checkMailAtStart) << T(s.editorFontName)
      << T(s.backgroundPicture) << BoolLine(s.askReceiptAlways) << T(s.soundFilePath) << T(s.currentFolder)
      << T(s.secondsUntilRead) << BoolLine(s.mainWindowMaximized) << T(s.ownMailProgram)
      << BoolLine(s.spamWordScan) << BoolLine(s.reservedFlag) << BoolLine(s.showTipOfTheDay)
      << BoolLine(s.zipAttachments) << BoolLine(s.unzipAttachments) << N(s.spamLevel) << BoolLine(s.useProxy)
      << BoolLine(s.stopAtFirstKnown) << BoolLine(s.collectAddresses) << BoolLine(s.boldUnreadFolders)
      << BoolLine(s.saveIndexOncePerAccount) << BoolLine(s.showContacts) << BoolLine(s.viewerWordWrap)
      << BoolLine(s.minimizeToTray) << N(s.dateFormatIndex) << BoolLine(s.addWrittenToTrusted)
      << BoolLine(s.allButTrustedIsSpam) << BoolLine(s.saveAttachmentsInFolder) << T(s.editorFontSize)
      << BoolLine(s.autoviewMessage) << N(s.tickerTextSize) << BoolLine(s.contactsWithAddresses);
    return l;
}

WriteResult SaveSettings(const QString& dataFolder, const Settings& settings)
{
    // The work file name is the same one LoadSettings and ReadStartPasswordLine recover from, so
    // the three have to agree on it.
    return WriteLineFileAtomic(InFolder(dataFolder, kSetupFile), SettingsToLines(settings),
                               InFolder(dataFolder, kSetupWorkFile));
}

QByteArray ReadStartPasswordLine(const QString& dataFolder)
{
    const QString path = InFolder(dataFolder, kSetupFile);
    // Recovery comes before the read, so that the line is taken from the newest complete file.
    RecoverFromWorkFile(path, InFolder(dataFolder, kSetupWorkFile));
    ByteLines lines;
    if (!ReadLineFile(path, lines) || lines.size() <= 25)
        return QByteArray();
    return lines[25];
}

// Works on the lines of the file rather than on a Settings object, so all other lines go back as
// they were read, including those a loader would skip or turn down. Nothing is written when the
// file cannot be read or is too short.
WriteResult ReplaceStartPasswordLine(const QString& dataFolder, const QByteArray& line)
{
    const QString path = InFolder(dataFolder, kSetupFile);
    ByteLines lines;
    if (!ReadLineFile(path, lines))
        return WriteResult{false, QStringLiteral("cannot read ") + path};
    if (lines.size() <= 25)
        return WriteResult{false, path + QStringLiteral(" has no start-password line")};
    lines[25] = RemoveLineBreaks(line);
    return WriteLineFileAtomic(path, lines, InFolder(dataFolder, kSetupWorkFile));
}

namespace {

// Tries the stored path first, then a file of the same name in the program folder: for
// "/old/ding.mid" that is ding.mid beside the program. This lets a profile find its sound after
// the program has moved.
void ApplySoundLine(const QByteArray& line, const QString& programFolder, Settings& s)
{
    if (line.isEmpty())
        return;  // the current sound stays
    const QString named = QFile::decodeName(line);
    const QString inProgram = QDir(programFolder).absoluteFilePath(QFileInfo(named).fileName());
    const bool namedExists = QFileInfo(named).isFile();
    // Neither file exists: the current sound and its availability stay together, unchanged.
    if (!namedExists && !QFileInfo(inProgram).isFile())
        return;
    const QString chosen = namedExists ? named : inProgram;
    s.soundFilePath = QFile::encodeName(chosen);
    s.soundAvailable = QFileInfo(chosen).isFile();
}

}  // namespace

// The return value tells only whether there was a file and whether it could be read. For
// FirstStart and Unreadable `s` is left untouched.
SettingsLoad LoadSettings(const QString& dataFolder, const QString& programFolder, Settings& s)
{
    const QString path = InFolder(dataFolder, kSetupFile);
    // A save stopped after Setup2.ini was complete but before its rename: take that file.
    RecoverFromWorkFile(path, InFolder(dataFolder, kSetupWorkFile));
    if (!QFileInfo::exists(path))
        return SettingsLoad::FirstStart;
    ByteLines lines;
    if (!ReadLineFile(path, lines))
        return SettingsLoad::Unreadable;

    // WindowState.dat's view settings take the place of six lines; a short file ends only the
    // replacing.
    ByteLines ws;
    if (ReadLineFile(InFolder(dataFolder, kWindowStateFile), ws)) {
        // Each pair is a Setup.ini line and the WindowState.dat line that replaces it: {6, 104} is
        // the automatic check, {33, 111} the current folder. Both columns rise, so once one pair
        // lies beyond the end of a file the later ones do too and the loop can end.
        const int pairs[][2] = {{6, 104}, {7, 105}, {27, 108}, {29, 109}, {30, 110}, {33, 111}};
        for (const auto& p : pairs) {
            if (p[1] >= ws.size() || p[0] >= lines.size())
                break;
            lines[p[0]] = ws[p[1]];
        }
    }

    // Made after the replacing, so the reader sees the merged lines. From here on the calls follow
    // the line numbers; since a stop blocks everything after it, their order decides which fields
    // still load.
    LineReader r(lines);
    r.boolean(0, s.deleteAttachmentsWithMail);
    r.boolean(1, s.editorMoreStyling);
    r.boolean(2, s.quoteWholeMail);
    r.integer(3, s.checkIntervalMinutes);
    r.boolean(4, s.trayIconOnNewMail);
    r.boolean(5, s.soundOnNewMail);
    r.boolean(6, s.autoCheck);
    // The file stores "online", the opposite of the field: "True" gives offlineMode false, and any
    // other text gives true.
    if (r.has(7))
        s.offlineMode = lines[7] != "True";
    else
        r.stop();
    r.boolean(8, s.neverShowHtml);
    r.text(9, s.viewerFontName);
    if (r.has(10)) {
        // Its own guard: a bad colour number is ignored and the loading goes on.
        if (const auto v = ParseDecimal32(lines[10]))
            s.backgroundColor = *v;
    } else {
        r.stop();
    }
    r.integer(11, s.textSize);
    r.boolean(12, s.alwaysShowHtml);
    r.boolean(13, s.editorUnicode);
    r.text(14, s.languageName);
    r.boolean(15, s.newMailsOnTop);
    r.boolean(16, s.allowScripts);
    r.boolean(17, s.allowActiveX);
    r.text(18, s.defaultAccountName);
    r.boolean(19, s.scanStoreAtStart);
    r.boolean(20, s.dateWindowShown);
    r.boolean(21, s.dialAutomatically);
    r.text(22, s.dialUpEntry);
    r.boolean(23, s.autofillAddresses);
    r.boolean(24, s.addProgramSignature);
    // Line 25 (the start password) is not applied here; it is carried so that a save keeps it.
    if (lines.size() > 25)
        s.startPasswordLine = lines[25];
    r.boolean(26, s.emptyTrashAtNextStart);
    r.boolean(27, s.plainTextDefault);
    r.boolean(28, s.checkMailAtStart);
    r.text(29, s.editorFontName);
    r.text(30, s.backgroundPicture);
    r.boolean(31, s.askReceiptAlways);
    // A missing line stops the loading, but a sound file that cannot be found does not.
    if (r.has(32))
        ApplySoundLine(lines[32], programFolder, s);
    else
        r.stop();
    r.text(33, s.currentFolder);
    r.text(34, s.secondsUntilRead);
    // Line 35 is written, not read.
    r.text(36, s.ownMailProgram);
    r.boolean(37, s.spamWordScan);
    r.boolean(38, s.reservedFlag);
    r.boolean(39, s.showTipOfTheDay);
    r.boolean(40, s.zipAttachments);
    r.boolean(41, s.unzipAttachments);
    r.integer(42, s.spamLevel);
    r.boolean(43, s.useProxy);
    r.boolean(44, s.stopAtFirstKnown);
    r.boolean(45, s.collectAddresses);
    r.boolean(46, s.boldUnreadFolders);
    r.boolean(47, s.saveIndexOncePerAccount);
    r.boolean(48, s.showContacts);
    r.boolean(49, s.viewerWordWrap);
    r.boolean(50, s.minimizeToTray);
    r.integer(51, s.dateFormatIndex);
    r.boolean(52, s.addWrittenToTrusted);
    r.boolean(53, s.allButTrustedIsSpam);
    r.boolean(54, s.saveAttachmentsInFolder);
    r.text(55, s.editorFontSize);
    r.boolean(56, s.autoviewMessage);
    r.integer(57, s.tickerTextSize);
    r.boolean(58, s.contactsWithAddresses);
    return SettingsLoad::Loaded;
}

// ----------------------------------------------------------------- WindowState.dat

bool WindowState::IsUnusedSizeLine(int line)
{
    if (line == 4)
        return true;
    // All six lines of this block are passed over, not just its top and left.
    if (line >= OptionsAgain && line < OptionsAgain + 6)
        return true;
    // The top and left lines of the window blocks.
    return line >= Options && line < Editor + 6 && (line - Options) % 6 >= 4;
}

bool WindowState::isRestored(int line) const
{
    if (IsUnusedSizeLine(line))
        return false;
    if (line >= 0 && line <= 103)
        return line < restoredNumbers;
    if (line == ColumnWidth8)
        return restoredNumbers > 104;
    if (line == ColumnWidth9)
        return restoredNumbers > 105;
    return false;
}

// `b` is the first of six consecutive lines. The order here must match setGeometry, or sizes and
// positions change places.
WindowGeometry WindowState::geometry(int b) const
{
    return WindowGeometry{numbers[b], numbers[b + 1], numbers[b + 2], numbers[b + 3], numbers[b + 4], numbers[b + 5]};
}

void WindowState::setGeometry(int b, const WindowGeometry& g)
{
    numbers[b] = g.clientWidth;
    numbers[b + 1] = g.clientHeight;
    numbers[b + 2] = g.width;
    numbers[b + 3] = g.height;
    numbers[b + 4] = g.top;
    numbers[b + 5] = g.left;
}

ByteLines WindowStateToLines(const WindowState& s)
{
    ByteLines l;
    for (int i = 0; i <= 103; ++i)
        l << N(s.numbers.value(i));
    l << BoolLine(s.autoCheck) << BoolLine(s.online) << "False" << "False" << BoolLine(s.plainTextDefault)
      << T(s.editorFontName) << T(s.backgroundPicture) << T(s.currentFolder) << BoolLine(s.maximized)
      << N(s.numbers.value(WindowState::ColumnWidth8)) << N(s.numbers.value(WindowState::ColumnWidth9));
    return l;
}

// A file that cannot be read gives the defaults with `loaded` still false. The numbers end at the
// first bad line, while each view setting below depends only on the length of the file, so a
// broken number does not cost the font or the folder.
WindowState LoadWindowState(const QString& dataFolder)
{
    WindowState s;
    ByteLines lines;
    if (!ReadLineFile(InFolder(dataFolder, kWindowStateFile), lines))
        return s;
    s.loaded = true;
    // The sizes, in the order the restoring takes them, until the first missing or bad line.
    QList<int> order;
    for (int i = 0; i <= 103; ++i)
        order << i;
    order << WindowState::ColumnWidth8 << WindowState::ColumnWidth9;
    for (int line : order) {
        if (line >= lines.size())
            break;
        const auto v = ParseDecimal32(lines[line]);
        // A line the restoring does not use ends nothing, whatever it holds.
        if (!v && !WindowState::IsUnusedSizeLine(line))
            break;
        if (v)
            s.numbers[line] = *v;
        ++s.restoredNumbers;
    }
    // The view settings, read by the settings loader and the start-up one line at a time.
    if (lines.size() > 104) s.autoCheck = ReadBoolLine(lines[104]);
    if (lines.size() > 105) s.online = ReadBoolLine(lines[105]);
    if (lines.size() > 108) s.plainTextDefault = ReadBoolLine(lines[108]);
    if (lines.size() > 109) s.editorFontName = lines[109];
    if (lines.size() > 110) s.backgroundPicture = lines[110];
    if (lines.size() > 111) s.currentFolder = lines[111];
    if (lines.size() > 112) s.maximized = ReadBoolLine(lines[112]);
    return s;
}

WriteResult SaveWindowState(const QString& dataFolder, const WindowState& state)
{
    return WriteLineFileAtomic(InFolder(dataFolder, kWindowStateFile), WindowStateToLines(state));
}

// ----------------------------------------------------------------- proxy.ini

QByteArray EncodeProxySecret(const QByteArray& plain)
{
    // Scrambling may produce any byte, so the escaping has to come after it; otherwise a line
    // break in the result would split the line.
    const QByteArray scrambled = ScrambleSetting(plain);
    QByteArray out;
    out.reserve(scrambled.size());
    for (char c : scrambled) {
        switch (c) {
        case '\0': out += "%00"; break;
        case '\n': out += "%0A"; break;
        case '\r': out += "%0D"; break;
        // The percent sign is escaped as well, so a scrambled "%0A" that was there by chance is
        // stored as "%250A" and does not come back as a line feed.
        case '%': out += "%25"; break;
        default: out += c;
        }
    }
    return out;
}

// Undoes the two steps of EncodeProxySecret in reverse: first the escapes, then the scrambling.
QByteArray DecodeProxySecret(const QByteArray& line)
{
    QByteArray raw;
    raw.reserve(line.size());
    for (qsizetype i = 0; i < line.size(); ++i) {
        // Needs two hex digits after the sign; the bound i + 2 < size still admits an escape at
        // the very end, as in "%0A" with i = 0 and size 3. A percent sign without them is kept as
        // an ordinary byte.
        if (line[i] == '%' && i + 2 < line.size() && isxdigit(static_cast<unsigned char>(line[i + 1]))
            && isxdigit(static_cast<unsigned char>(line[i + 2]))) {
            bool ok = false;
            const int v = line.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                raw += char(v);
                // Skips the two digits; the loop's own step passes the percent sign.
                i += 2;
                continue;
            }
        }
        raw += line[i];
    }
    return UnscrambleSetting(raw);
}

ByteLines ProxySettingsToLines(const ProxyFileSettings& s)
{
    auto B = [](bool v) { return v ? QByteArrayLiteral("true") : QByteArrayLiteral("false"); };
    ByteLines l;
    l << T(s.incomingHost) << T(s.incomingPort) << EncodeProxySecret(s.incomingUser)
      << EncodeProxySecret(s.incomingPassword) << B(s.incomingNeedsLogin) << T(s.outgoingHost)
      << T(s.outgoingPort) << EncodeProxySecret(s.outgoingUser) << EncodeProxySecret(s.outgoingPassword)
      << B(s.outgoingNeedsLogin) << N(s.outgoingSocksVersion) << N(s.incomingSocksVersion);
    return l;
}

// A missing or unreadable file leaves `s` as it is, and a short one keeps the fields after its
// last line.
void LoadProxySettings(const QString& dataFolder, ProxyFileSettings& s)
{
    ByteLines lines;
    if (!ReadLineFile(InFolder(dataFolder, kProxyFile), lines))
        return;
    LineReader r(lines);
    // Gives the secrets the same rule as the reader's own methods: a missing line stops the
    // loading and leaves the field alone.
    auto secret = [&](int i, QByteArray& out) {
        if (!r.has(i))
            return r.stop();
        out = DecodeProxySecret(lines[i]);
    };
    r.text(0, s.incomingHost);
    r.text(1, s.incomingPort);
    secret(2, s.incomingUser);
    secret(3, s.incomingPassword);
    r.lowerBoolean(4, s.incomingNeedsLogin);
    r.text(5, s.outgoingHost);
    r.text(6, s.outgoingPort);
    secret(7, s.outgoingUser);
    secret(8, s.outgoingPassword);
    r.lowerBoolean(9, s.outgoingNeedsLogin);
    r.integer(10, s.outgoingSocksVersion);
    r.integer(11, s.incomingSocksVersion);
}

WriteResult SaveProxySettings(const QString& dataFolder, const ProxyFileSettings& settings)
{
    return WriteLineFileAtomic(InFolder(dataFolder, kProxyFile), ProxySettingsToLines(settings));
}

// The session is asked before anything is written, so a refused save leaves the file on disk
// unchanged. The refusal is a failed WriteResult, which the caller handles like any write error.
WriteResult SaveSettings(const Session& session, const Settings& settings)
{
    return SavesRefused(&session) ? RefusedSave() : SaveSettings(session.dataFolder(), settings);
}

WriteResult SaveWindowState(const Session& session, const WindowState& state)
{
    return SavesRefused(&session) ? RefusedSave() : SaveWindowState(session.dataFolder(), state);
}

WriteResult SaveProxySettings(const Session& session, const ProxyFileSettings& settings)
{
    return SavesRefused(&session) ? RefusedSave() : SaveProxySettings(session.dataFolder(), settings);
}

}  // namespace vexo
