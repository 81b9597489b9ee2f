/*
 * Stores the profile names and the name for automatic login, and manages the profile folders below
 * the data root. DecideAutoLogin brings these together: it looks up the stored name in the
 * caller's list and checks that profile's Setup.ini for a start password before it allows a login
 * without the window. Nothing is cached here, so each decision follows the files as they are at
 * that moment.
 */
#include "core/login/profiles.h"

#include "core/charset/charset.h"
#include "core/login/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

namespace vexo {

static const QString kUserAccountFile = QStringLiteral("UserAccount.dat");
static const QString kAutoLoginFile = QStringLiteral("AutoLogin.dat");

QStringList LoadUserAccounts(const QString& dataRoot, bool* exists)
{
    const QString path = DataRootFile(dataRoot, kUserAccountFile);
    if (exists)
        *exists = QFileInfo::exists(path);
    QByteArray data;
    if (!ReadWholeFile(path, data))
        return {};
    QStringList names;
    const QString text = DecodeTextWithBom(data);
    // CR LF comes first in the pattern so that it counts as one break; the empty lines that
    // remain, such as the one after the last break, are dropped.
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
        if (!line.isEmpty())
            names << line;
    }
    return names;
}

WriteResult SaveUserAccounts(const QString& dataRoot, const QStringList& names)
{
    QString text;
    // A line break inside a name would make it load as two profiles.
    for (const QString& n : names)
        text += RemoveLineBreaks(n) + QStringLiteral("\r\n");
    return WriteFileAtomic(DataRootFile(dataRoot, kUserAccountFile), EncodeUtf16LeWithBom(text));
}

QString ReadAutoLoginName(const QString& dataRoot, bool* exists)
{
    QByteArray data;
    const bool there = ReadWholeFile(DataRootFile(dataRoot, kAutoLoginFile), data);
    if (exists)
        *exists = there;
    while (data.endsWith('\n') || data.endsWith('\r'))
        data.chop(1);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(data);
    // UTF-8 is tried first because it can be checked: a lone E9 byte is invalid there and falls
    // through to ANSI as "é".
    if (!utf8.hasError())
        return text;
    return AnsiToUnicode(data);
}

WriteResult WriteAutoLoginName(const QString& dataRoot, const QString& name)
{
    const QString path = DataRootFile(dataRoot, kAutoLoginFile);
    // An empty name removes the file instead of emptying it, because DecideAutoLogin goes by
    // whether the file can be read, not by what it holds.
    if (name.isEmpty()) {
        if (RemoveFile(path))
            return {};
        return WriteResult{false, ErrnoText("cannot remove", path)};
    }
    // The single-byte form where it reads back as the same name; else UTF-8, which the reader
    // takes first.
    QByteArray bytes = UnicodeToAnsi(name);
    if (AnsiToUnicode(bytes) != name) {
        bytes = name.toUtf8();
    } else {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString asUtf8 = utf8.decode(bytes);
        // Some ANSI bytes are also valid UTF-8 with another meaning: "Ã©" is C3 A9, which the
        // reader would take for "é". Such a name is written as UTF-8.
        if (!utf8.hasError() && asUtf8 != name)
            bytes = name.toUtf8();
    }
    return WriteFileAtomic(path, RemoveLineBreaks(bytes));
}

QString ProfileFolderPath(const QString& dataRoot, const QString& name)
{
    return dataRoot + QLatin1Char('/') + name;
}

bool ProfileHasStartPassword(const QString& dataRoot, const QString& name)
{
    if (!IsAcceptableProfileName(name))
        return false;
    ByteLines lines;
    if (!ReadLineFile(ProfileFolderPath(dataRoot, name) + QStringLiteral("/Setup.ini"), lines))
        return false;
    // The password is the 26th line; a shorter file counts as having none.
    return lines.size() > 25 && !lines.at(25).isEmpty();
}

bool IsAcceptableProfileName(const QString& name)
{
    // The name becomes one folder directly below the data root, so "." and ".." here and the
    // separators below are refused, as they would lead to another folder.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || QStringLiteral("/\\<>:\"|?*").contains(c))
            return false;
    }
    return true;
}

bool CreateUserFolder(const QString& dataRoot, const QString& name)
{
    if (!IsAcceptableProfileName(name))
        return false;
    const QString path = ProfileFolderPath(dataRoot, name);
    if (QFileInfo(path).isDir())
        return true;
    // mkdir makes one level only, so the data root must already exist. A folder that was there
    // before is accepted above without touching its permissions.
    if (!QDir().mkdir(path))
        return false;
    return EnsurePrivateFolder(path);
}

qsizetype IndexOfProfile(const QStringList& names, const QString& name)
{
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

AutoLoginDecision DecideAutoLogin(bool firstLogin, const QStringList& names, const QString& dataRoot)
{
    AutoLoginDecision d;
    bool autoFile = false;
    const QString named = ReadAutoLoginName(dataRoot, &autoFile);
    // Several profiles and no file lead to the login window; a single profile needs no file.
    if (!firstLogin || !(names.size() == 1 || autoFile))
        return d;
    const QString candidate = autoFile ? named : names.value(0);
    const qsizetype at = IndexOfProfile(names, candidate);
    // An unknown or empty stored name gives -1 and leads to the window, as does a start password.
    if (at < 0 || ProfileHasStartPassword(dataRoot, names.at(at)))
        return d;
    d.withoutWindow = true;
    // The list's spelling is used, not the stored one: the match ignores case, but folder names on
    // Linux do not.
    d.user = names.at(at);
    return d;
}

}  // namespace vexo
