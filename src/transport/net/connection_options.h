#pragma once
// From the stored settings to a connection: the SSL mode numbers of an account, its time-out
// and the proxy lines of the options (proxy.ini) become ConnectionSettings.

#include "transport/net/transport.h"

#include <QByteArray>
#include <QString>

namespace vexo {

// SSL modes 1 to 4 (stored as SSL 2, SSL 2/3, SSL 3, TLS 1) all mean implicit TLS with the
// library's secure protocols; 0 and below mean plain TCP. The stored number stays as it is.
inline bool ImplicitTlsForSslMode(int sslMode)
{
    return sslMode >= 1 && sslMode <= 4;
}

// The account's time-out in milliseconds, or the default for a silent server when it sets none
// (-1 as the accounts window suggests, or 0).
inline int IdleTimeoutForAccount(int timeOutMs)
{
    return timeOutMs > 0 ? timeOutMs : kDefaultIdleTimeoutMs;
}

// The proxy as the options hold it: whether "Use Proxy" is on, host, port text, user name and
// password (already unscrambled), "Needs Username and Password:" and the index of the version
// list ("NoSocks", "Socks4", "Socks4A", "Socks5"; -1 when nothing was chosen). "Use Proxy" off
// or no version chosen gives no proxy. A chosen version with an empty host or a port that is no
// number from 1 to 65535 fails (false, `error` says why): the connection must not silently go
// around the proxy the user asked for.
bool MakeProxySettings(bool useProxy, const QString& host, const QString& portText, const QByteArray& user,
                       const QByteArray& password, bool needsLogin, int versionIndex, ProxySettings& out,
                       QString* error = nullptr);

}  // namespace vexo
