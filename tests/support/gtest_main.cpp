// One main for every test program: a QApplication on the offscreen platform, so that window
// tests and Qt's event-driven classes work headless, prepared for the mail browsers as the
// program block prepares it.
#include "ui/browser/mail_browser_setup.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    vexo::PrepareMailBrowsers();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
