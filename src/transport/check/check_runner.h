#pragma once
// The logic side of the commands that start a check ("Check mail", an account's menu item,
// "Account (with header)", "Check all accounts"), of its end and of the stop at close and logout.
// One check runs at a time; the GUI thread owns this object.

#include "transport/check/check_thread.h"

#include <memory>

namespace vexo {

struct OptionLists;
struct ProxyFileSettings;
struct Settings;

// The options a check takes from the settings, the incoming proxy of proxy.ini (when "Use Proxy"
// is on) and the profile's trusted certificates.
CheckOptions MakeCheckOptions(const Settings& settings, const ProxyFileSettings& proxy,
                              const QList<QByteArray>& trustedFingerprints);

class MailCheckRunner {
public:
    // A start: the check's copies of the spam words (UTF-8) and spam senders are made, a thread
    // is made for `accountString` and started. While a check runs nothing happens and the
    // result is false; a stop already asked of that check stays asked.
    bool Start(ChkMThread::Environment environment, const OptionLists& lists, const QByteArray& accountString,
               bool previewByMenu);
    bool CheckRunning() const { return thread_ != nullptr; }
    ChkMThread* current() const { return thread_.get(); }

    // After the thread reported threadEnded(): joins it, runs CheckFinished and frees it.
    CheckFinishedResult Finished();

    // The stop button: honoured at the thread's next stop point.
    void RequestStop();
    // Close and logout: stop, break the connection, wait for the thread, free it.
    void StopAndJoin();

    // The copies a check works with.
    static void CopyCheckLists(Session& session, const OptionLists& lists);

private:
    std::unique_ptr<ChkMThread> thread_;
};

}  // namespace vexo
