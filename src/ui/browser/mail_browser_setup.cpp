#include "ui/browser/mail_browser_setup.h"

#include "mainwindow/browser/browser_policy.h"
#include "ui/browser/mail_page_scheme.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QPointer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlScheme>

#include <unistd.h>

namespace vexo {

namespace {

QPointer<QWebEngineProfile> g_profile;
QPointer<MailPageScheme> g_pages;

}  // namespace

void PrepareMailBrowsers()
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    // The engine's sandbox refuses to start as root (CI and containers run as root).
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Not secure (a secure page would have its web pictures upgraded or blocked as mixed
    // content) and not local (a local page may reach other local content).
    QWebEngineUrlScheme scheme(kMailPageScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags({});
    QWebEngineUrlScheme::registerScheme(scheme);
}

QWebEngineProfile* MailBrowserProfile()
{
    if (g_profile)
        return g_profile;
    // Off the record: no storage name.
    g_profile = new QWebEngineProfile(QCoreApplication::instance());
    g_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    g_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    g_profile->setSpellCheckEnabled(false);
    g_pages = new MailPageScheme(g_profile);
    g_profile->installUrlSchemeHandler(kMailPageScheme, g_pages);
    // A mail never downloads anything to the disk.
    QObject::connect(g_profile, &QWebEngineProfile::downloadRequested, g_profile,
                     [](QWebEngineDownloadRequest* download) { download->cancel(); });
    QWebEngineSettings* s = g_profile->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    s->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    s->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    s->setAttribute(QWebEngineSettings::AllowGeolocationOnInsecureOrigins, false);
    s->setAttribute(QWebEngineSettings::AllowWindowActivationFromJavaScript, false);
    s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    s->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    s->setAttribute(QWebEngineSettings::TouchIconsEnabled, false);
    s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
    s->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    // A user's click on a link of a scheme the engine does not handle itself (mailto:) reaches
    // the page's navigation decision, which refuses it: the engine never hands it to the desktop.
    s->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowUnknownUrlSchemesFromUserInteraction);
    // A page that names no font takes the desktop's.
    s->setFontFamily(QWebEngineSettings::StandardFont, QGuiApplication::font().family());
    s->setFontFamily(QWebEngineSettings::SansSerifFont, QGuiApplication::font().family());
    // A page that names no charset is read as ANSI, as the rendered pages are written.
    s->setDefaultTextEncoding(QStringLiteral("windows-1252"));
    return g_profile;
}

MailPageScheme& MailPages()
{
    MailBrowserProfile();
    return *g_pages;
}

}  // namespace vexo
