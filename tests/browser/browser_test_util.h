#pragma once
// Helpers of the browser tests: waiting in the event loop, reading a page's DOM from the
// application's own script world (which runs whatever the page's scripts may do), and clicking
// an element as the user would.

#include "ui/browser/mail_browser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QVariant>
#include <QWebEngineScript>
#include <functional>

namespace vexo::test {

// Runs the event loop until `done` holds or `ms` have passed; returns `done()`.
inline bool WaitFor(const std::function<bool()>& done, int ms = 15000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

// Lets the page work for `ms` (for what must not happen).
inline void Settle(int ms = 400)
{
    QTest::qWait(ms);
}

inline QVariant RunJs(QWebEnginePage* page, const QString& code)
{
    QVariant out;
    bool done = false;
    page->runJavaScript(code, QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
        out = v;
        done = true;
    });
    WaitFor([&] { return done; });
    return out;
}

// A 1x1 PNG picture.
inline QByteArray TinyPng()
{
    return QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
}

// Shows `content` in `browser` and waits for the page.
inline bool ShowAndWait(MailBrowser& browser, MailPageContent content)
{
    bool finished = false;
    auto c = QObject::connect(&browser, &MailBrowser::pageFinished, [&](bool) { finished = true; });
    browser.showContent(std::move(content));
    const bool ok = WaitFor([&] { return finished; });
    QObject::disconnect(c);
    return ok;
}

// A left click, as the user gives it, on the middle of the element with that id.
inline bool ClickElement(MailBrowser& browser, const QString& id)
{
    const QVariant rect = RunJs(browser.page(), QStringLiteral(
        "(function(){var e=document.getElementById('%1'); if(!e) return null;"
        "var r=e.getBoundingClientRect(); return [r.left+r.width/2, r.top+r.height/2];})()").arg(id));
    const QVariantList xy = rect.toList();
    if (xy.size() != 2) {
        qWarning("no element %s: %s", qPrintable(id), qPrintable(rect.toString()));
        return false;
    }
    QWidget* input = browser.focusProxy();
    if (!input)
        input = browser.findChild<QWidget*>();
    if (!input) {
        qWarning("no input widget");
        return false;
    }
    const QPoint at(int(xy[0].toDouble()), int(xy[1].toDouble()));
    QTest::mouseMove(input, at);
    QTest::mouseClick(input, Qt::LeftButton, Qt::NoModifier, at);
    return true;
}

}  // namespace vexo::test
