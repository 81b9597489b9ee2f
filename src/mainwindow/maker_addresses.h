#pragma once
// The maker's addresses and the program's version: the About window's link, the donation pages,
// and what the update check and the failure report use. One place, so a build for another maker
// changes them here or, without a new build, in the file Maker.ini of the program folder.

#include <QString>

namespace vexo {

inline constexpr const char* kProgramVersion = "3.583";
inline constexpr const char* kProductName = "Vexo-Mail";

// The maker's settings beside the program: one "Key=Value" a line (keys as the members below
// with a capital first letter: HomePage, DonationPage, WishList, VersionPage, DownloadPage,
// SupportAddress); "#" or ";" begins a comment line. A key that is there replaces the built-in
// value, also with an empty value, which switches off what uses it (an empty version page: no
// update check; an empty support address: no failure report).
inline constexpr const char* kMakerSettingsFile = "Maker.ini";

struct MakerAddresses {
    QString homePage;
    QString donationPage;   // the payment service's donation page
    QString wishList;       // the shop's wish list
    QString versionPage;    // the text of the newest version (https)
    QString downloadPage;
    QString supportAddress; // mail address of the failure report

    static MakerAddresses Defaults();
};

// The built-in addresses with what Maker.ini in `programFolder` sets.
MakerAddresses LoadMakerAddresses(const QString& programFolder);

}  // namespace vexo
