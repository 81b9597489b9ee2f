#pragma once
// The maker's addresses and the program's version: the About window's link, the donation pages,
// and what the update check and the failure report use. One place, so a build for another maker
// changes them here.

#include <QString>

namespace vexo {

inline constexpr const char* kProgramVersion = "3.583";
inline constexpr const char* kProductName = "Vexo-Mail";

struct MakerAddresses {
    QString homePage;
    QString donationPage;   // the payment service's donation page
    QString wishList;       // the shop's wish list
    QString versionPage;    // the text of the newest version
    QString downloadPage;
    QString supportAddress; // mail address of the failure report

    static MakerAddresses Defaults();
};

}  // namespace vexo
