/*
 * Builds the "Visit domain" address from a From text, or gives nothing when no usable domain is
 * found.
 */
#include "mainwindow/commands/sender_commands.h"

#include "core/base/mail_addresses.h"

namespace vexo {

std::optional<QUrl> VisitDomainUrl(const QByteArray& from)
{
    const QByteArray address = ExtractMailAddress(from);
    const qsizetype at = address.indexOf('@');
    if (at < 0)
        return std::nullopt;
    const QByteArray domain = address.mid(at + 1);
    if (domain.isEmpty())
        return std::nullopt;
    // A "/", ":" or second "@" would change which host or path the finished URL names, so one such
    // character rejects the whole domain.
    for (const char c : domain)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
            return std::nullopt;
    return QUrl(QStringLiteral("https://www.") + QString::fromLatin1(domain));
}

}  // namespace vexo
