#pragma once
// ServerSettings.dat beside the program: provider presets for the accounts window, 13 plain lines
// each, one after the other: 0 name, 1 incoming host, 2 incoming port, 3 SMTP host, 4 SMTP port,
// 5 login name (both logins), 6 APOP "True", 7 SMTP authentication "True", 8 SMTP SSL mode,
// 9 incoming SSL mode, 10 web-mail address, 11 a note for the user, 12 protocol.

#include "core/base/linefile.h"
#include "transport/account/account_form.h"

#include <QString>
#include <QStringList>

namespace vexo {

inline constexpr const char* kServerSettingsFile = "ServerSettings.dat";
inline constexpr int kServerPresetLines = 13;

// The presets as read from the program folder; empty when the file is missing or unreadable.
class ServerPresets {
public:
    ServerPresets() = default;
    explicit ServerPresets(const ByteLines& lines) : lines_(lines) {}

    static ServerPresets Load(const QString& programFolder);

    // The preset names, sorted without regard to letter case (the "Default settings:" list).
    QStringList names() const;

    // Applies every preset named exactly `name`, in file order, to the form: the protocol first,
    // then the other fields. A line that is missing or a mode that is not a number in range ends
    // the applying quietly, the fields set so far staying. Returns the notes to show, in order.
    QStringList apply(const QString& name, AccountForm& form) const;

private:
    ByteLines lines_;
};

}  // namespace vexo
