#include "mainwindow/maker_addresses.h"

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

}  // namespace vexo
