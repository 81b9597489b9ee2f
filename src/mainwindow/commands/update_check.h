#pragma once
// The Help menu's update check and failure report, without their windows: the maker's version
// page fetched over https and its answer judged against the program's version, and the mailto
// link of the failure report with every value percent-encoded.

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;

namespace vexo {

// Digits in one to four groups joined by dots ("3.583"), nothing else.
bool IsVersionText(const QByteArray& text);
// Compares two version texts group by group as numbers (a missing group counts as 0): below 0
// when `a` is older, 0 when they are the same version, above 0 when `a` is newer.
int CompareVersionTexts(const QByteArray& a, const QByteArray& b);

enum class UpdateVerdict {
    NewerVersion,   // message text 37: the program is out of date
    UpToDate,       // message text 38
    Failure,        // message text 2
};
// What the version page's answer says: a success status (200 to 299) whose body, with blanks and
// line breaks around it dropped, is a version text; newer than `ours` means out of date, the same
// or an older one up to date. Any other status or body is a failure.
UpdateVerdict JudgeVersionAnswer(int httpStatus, const QByteArray& body, const QByteArray& ours);

// An endpoint of the maker that may be used: an https address with a host.
bool IsHttpsEndpoint(const QString& address);

// One GET of the version page at a time, through QNetworkAccessManager and its event loop (the
// caller's thread never blocks). Only https; redirections only to https; at most kAnswerLimit
// bytes; a transfer silent for the time-out is given up. A server certificate that does not
// verify is taken only when the profile's list of accepted fingerprints names it.
class VersionPageFetch : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kAnswerLimit = 4096;
    static constexpr int kTimeoutMs = 30000;

    struct Result {
        bool transferred = false;  // an answer came (its status may still be an error)
        int status = 0;
        QByteArray body;
        QString error;             // why no answer came
    };
    using Done = std::function<void(const Result&)>;

    explicit VersionPageFetch(QObject* parent = nullptr);
    ~VersionPageFetch() override;

    // Starts the GET; `done` runs once, on this object's thread, when it has ended. A fetch still
    // running is abandoned first (its `done` does not run).
    void start(const QUrl& url, const QList<QByteArray>& trustedFingerprints, Done done);
    bool running() const { return reply_ != nullptr; }
    void abort();
    void setTimeoutMs(int ms) { timeoutMs_ = ms; }

private:
    void finish(QNetworkReply* reply);

    QNetworkAccessManager* manager_;
    QPointer<QNetworkReply> reply_;
    QList<QByteArray> trusted_;
    QString refused_;
    Done done_;
    int timeoutMs_ = kTimeoutMs;
};

// What the failure report tells of the program.
struct FailureReportFacts {
    QString supportAddress;
    bool autoCheck = false;          // the "Auto check-mail" menu item
    QString checkInterval;           // the check interval as the options show it
    QByteArray accountSummary;       // GetAccountSummary
    bool encrypted = false;          // a program password is set
    QString browserVersion;          // the version of the browser engine
};
// "mailto:" + the support address + "?Subject=" + subject + "&BODY=" + body: the subject
// "Failure from Vexo-Mail:_<version>", the body's lines the program's version, its settings and
// accounts and the browser's version, separated by CR; every value percent-encoded, so that no
// text can add a field or end the link. Invalid when the address is empty or no mail address.
QUrl FailureReportLink(const FailureReportFacts& facts);

}  // namespace vexo
