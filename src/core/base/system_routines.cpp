/*
 * Answers whether a network is reachable, turns error numbers into text, decodes and escapes
 * links, and writes log lines. The network check leans towards true: it answers false only on a
 * definite report of disconnection. The two link routines are not inverses, since DecodeUrl
 * resolves all valid escapes while CanonicalizeLinkUrl leaves existing ones alone; both cut at the
 * first NUL. AddLog stores a timed line in the application state and then passes the bare text to
 * the callback, if one is set.
 */
#include "core/base/system_routines.h"

#include "core/base/date_texts.h"
#include "core/base/linefile.h"
#include "core/base/text_routines.h"
#include "core/state/app_state.h"

#include <QCoreApplication>
#include <QLocale>
#include <QNetworkInformation>
#include <QThread>
#include <QTime>

#include <cerrno>
#include <system_error>

namespace vexo {

bool IsInternetConnected()
{
    try {
        // The instance is null until a backend has been loaded, so the first successful call on
        // the application's thread loads it for later callers.
        QNetworkInformation* info = QNetworkInformation::instance();
        if (!info) {
            QCoreApplication* app = QCoreApplication::instance();
            // The backend is a QObject of the application's thread: only that thread loads it.
            if (!app || QThread::currentThread() != app->thread())
                return true;
            if (!QNetworkInformation::loadDefaultBackend())
                return true;
            info = QNetworkInformation::instance();
            if (!info)
                return true;
        }
        return info->reachability() != QNetworkInformation::Reachability::Disconnected;
    } catch (...) {
        return true;
    }
}

QString GetLastErrorText(int error)
{
    if (error == 0)
        return QString();
    return QString::fromStdString(std::system_category().message(error));
}

QString GetLastErrorText()
{
    // Reads errno as it is now, so call this directly after the failing call, before another one
    // changes it.
    return GetLastErrorText(errno);
}

namespace {

QByteArray CutAtNul(const QByteArray& text)
{
    const qsizetype nul = text.indexOf('\0');
    return nul < 0 ? text : text.left(nul);
}

bool IsUnsafeUrlByte(unsigned char c)
{
    if (c <= 0x20 || c >= 0x7F)
        return true;
    switch (c) {
    case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
        return true;
    default:
        return false;
    }
}

}  // namespace

QByteArray DecodeUrl(const QByteArray& url)
{
    QByteArray out;
    out.reserve(url.size());
    for (qsizetype i = 0; i < url.size(); ++i) {
        const char c = url[i];
        // Both digits must be present: a "%4" at the end of the text is copied as it stands, and
        // so is "%zz".
        if (c == '%' && i + 2 < url.size()) {
            const int hi = HexDigitValue(url[i + 1]);
            const int lo = HexDigitValue(url[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.append(char(hi * 16 + lo));
                // Steps over the digits, so a decoded '%' is not looked at again: "%2541" becomes
                // "%41", not "A".
                i += 2;
                continue;
            }
        }
        out.append(c);
    }
    return CutAtNul(out);
}

QByteArray CanonicalizeLinkUrl(const QByteArray& url)
{
    static const char kHex[] = "0123456789ABCDEF";
    const QByteArray input = CutAtNul(url);
    QByteArray out;
    out.reserve(input.size());
    for (char ch : input) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // '%' does not count as unsafe, which keeps existing escapes from being escaped twice;
        // byte 0xE9 becomes "%E9".
        if (IsUnsafeUrlByte(c)) {
            out.append('%');
            out.append(kHex[c >> 4]);
            out.append(kHex[c & 15]);
        } else {
            out.append(ch);
        }
    }
    return out;
}

void AddLog(AppState& app, const QString& text)
{
    const QString time = QLocale::system().toString(QTime::currentTime(), LongTimeFormat());
    app.addLogLine(RemoveLineBreaks((time + QStringLiteral(": ") + text).toUtf8()));
    // Runs on the thread that called AddLog, after the line has been stored.
    if (app.onLogText)
        app.onLogText(text);
}

void AddLog(const QString& text)
{
    AddLog(App(), text);
}

}  // namespace vexo
