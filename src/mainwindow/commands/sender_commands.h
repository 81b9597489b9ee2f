#pragma once
// What the message list's sender commands make of a row's From text.

#include <QByteArray>
#include <QUrl>
#include <optional>

namespace vexo {

// "Visit domain": the web address "www." + the text after the first "@" of the sender's address
// (ExtractMailAddress of `from`), when that domain is there and made of letters, digits, "-" and
// "." only; nothing otherwise.
std::optional<QUrl> VisitDomainUrl(const QByteArray& from);

}  // namespace vexo
