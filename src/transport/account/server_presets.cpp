/*
 * Loads provider presets as one flat list of lines and copies a chosen one into the account form.
 * A record starts at each multiple of kServerPresetLines, and both the name list and apply() walk
 * the lines with that step.
 */
#include "transport/account/server_presets.h"

#include "core/charset/charset.h"
#include "core/base/daynumber.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <optional>

namespace vexo {

namespace {

// Gives a number from 0 to count - 1, else nothing: with count 5, "4" is accepted and "5" is not.
std::optional<int> Mode(const QByteArray& line, int count)
{
    const std::optional<int> v = ParseDecimal32(line.trimmed());
    if (!v || *v < 0 || *v >= count)
        return std::nullopt;
    return v;
}

}  // namespace

ServerPresets ServerPresets::Load(const QString& programFolder)
{
    if (programFolder.isEmpty())
        return {};
    const QString path = QDir(programFolder).absoluteFilePath(QString::fromLatin1(kServerSettingsFile));
    ByteLines lines;
    if (!QFileInfo(path).isFile() || !ReadLineFile(path, lines))
        return {};
    return ServerPresets(lines);
}

QStringList ServerPresets::names() const
{
    QStringList out;
    for (qsizetype i = 0; i < lines_.size(); i += kServerPresetLines)
        out << AnsiToUnicode(lines_[i]);
    // The stable sort keeps names that differ only in letter case in file order.
    std::stable_sort(out.begin(), out.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return out;
}

QStringList ServerPresets::apply(const QString& name, AccountForm& form) const
{
    QStringList notes;
    for (qsizetype at = 0; at < lines_.size(); at += kServerPresetLines) {
        if (AnsiToUnicode(lines_[at]) != name)
            continue;
        // L() and the direct accesses below do not check their index, so a record cut short must
        // end here.
        if (at + kServerPresetLines > lines_.size())
            return notes;
        auto L = [&](int i) { return AnsiToUnicode(lines_[at + i]); };
        const std::optional<int> protocol = Mode(lines_[at + 12], 3);
        if (!protocol)
            return notes;
        SetAccountProtocol(form, *protocol);
        form.incomingHost = L(1);
        form.incomingPort = L(2);
        form.smtpHost = L(3);
        form.smtpPort = L(4);
        form.login = L(5);
        form.smtpLogin = L(5);
        form.apop = lines_[at + 6] == "True";
        form.smtpAuth = lines_[at + 7] == "True";
        const std::optional<int> smtpSsl = Mode(lines_[at + 8], kSslModeCount);
        if (!smtpSsl)
            return notes;
        // Assigned directly, since SetSmtpSsl would overwrite the port just taken from the preset.
        form.smtpSsl = *smtpSsl;
        const std::optional<int> incomingSsl = Mode(lines_[at + 9], kSslModeCount);
        if (!incomingSsl)
            return notes;
        form.incomingSsl = *incomingSsl;
        form.webDavHost = L(10);
        if (!lines_[at + 11].isEmpty())
            notes << L(11);
    }
    return notes;
}

}  // namespace vexo
