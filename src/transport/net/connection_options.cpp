/*
 * Checks the stored proxy options and fills a ProxySettings from them, with blanks around host and
 * port removed.
 */
#include "transport/net/connection_options.h"

namespace vexo {

bool MakeProxySettings(bool useProxy, const QString& host, const QString& portText, const QByteArray& user,
                       const QByteArray& password, bool needsLogin, int versionIndex, ProxySettings& out,
                       QString* error)
{
    // Reset first, so a failing call leaves no half-filled proxy behind.
    out = ProxySettings();
    if (!useProxy || versionIndex < 1 || versionIndex > 3)
        return true;  // no proxy
    bool ok = false;
    const uint port = portText.trimmed().toUInt(&ok);
    if (host.trimmed().isEmpty() || !ok || port == 0 || port > 65535) {
        if (error)
            *error = QStringLiteral("The proxy settings are incomplete: host \"%1\", port \"%2\".").arg(host, portText);
        return false;
    }
    // The list index is used directly as the enum value, so the order of both must stay the same.
    out.version = static_cast<SocksVersion>(versionIndex);
    out.host = host.trimmed();
    out.port = quint16(port);
    out.authenticate = needsLogin;
    out.user = user;
    out.password = password;
    return true;
}

}  // namespace vexo
