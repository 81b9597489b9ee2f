/*
 * Fills in the built-in addresses and lays the settings file's lines over them, so an address the
 * file does not name keeps its built-in value.
 */
#include "mainwindow/maker_addresses.h"

#include "core/base/linefile.h"

#include <QDir>

namespace vexo {

MakerAddresses MakerAddresses::Defaults()
{
    MakerAddresses a;
    a.homePage = QStringLiteral("https://vexo-mail.example/");
    a.donationPage = QStringLiteral("https://vexo-mail.example/donate/paypal");
    a.wishList = QStringLiteral("https://vexo-mail.example/donate/wishlist");
    a.versionPage = QStringLiteral("https://vexo-mail.example/version.txt");
    a.downloadPage = QStringLiteral("https://vexo-mail.example/download/");
    a.supportAddress = QStringLiteral("support@vexo-mail.example");
    return a;
}

MakerAddresses LoadMakerAddresses(const QString& programFolder)
{
    MakerAddresses a = MakerAddresses::Defaults();
    ByteLines lines;
    // An empty folder name is caught first, because QDir would take it as the current directory
    // and a file lying there would be read.
    if (programFolder.isEmpty() || !ReadLineFile(QDir(programFolder).filePath(QLatin1String(kMakerSettingsFile)), lines))
        return a;
    // Names stand in lower case because the key is lowered before the comparison; a name with a
    // capital here would never match.
    const std::pair<const char*, QString MakerAddresses::*> keys[] = {
        {"homepage", &MakerAddresses::homePage},       {"donationpage", &MakerAddresses::donationPage},
        {"wishlist", &MakerAddresses::wishList},       {"versionpage", &MakerAddresses::versionPage},
        {"downloadpage", &MakerAddresses::downloadPage}, {"supportaddress", &MakerAddresses::supportAddress},
    };
    for (const QByteArray& raw : lines) {
        const QByteArray line = raw.trimmed();
        const qsizetype eq = line.indexOf('=');
        // Position -1 means no equals sign, 0 an empty key.
        if (line.isEmpty() || line.startsWith('#') || line.startsWith(';') || eq <= 0)
            continue;
        const QByteArray key = line.left(eq).trimmed().toLower();
        for (const auto& [name, member] : keys)
            if (key == name)
                a.*member = QString::fromUtf8(line.mid(eq + 1).trimmed());
    }
    return a;
}

}  // namespace vexo
