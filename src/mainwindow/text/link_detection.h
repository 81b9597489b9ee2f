#pragma once
// Finding the web and mail links of a plain text, for the link-detecting text view: links that
// begin with "http://", "https://", "ftp://", "mailto:" or "www." (any case), at the start of a
// word. A link runs to the next blank or control character, or to one of < > " that never stand
// in a link; trailing sentence punctuation ("." "," ";" ":" "!" "?" quotes) and a closing bracket
// without its opening one inside the link are not part of it. Letters outside ASCII are kept,
// so links with Unicode host names and paths come out whole.

#include <QList>
#include <QString>

namespace vexo {

struct TextLink {
    qsizetype start = 0;   // index of the first character in the text
    qsizetype length = 0;
    QString url;           // the link text exactly as shown
    bool operator==(const TextLink&) const = default;
};

QList<TextLink> FindLinks(const QString& text);

// The link that covers text position `position`, if any.
const TextLink* LinkAt(const QList<TextLink>& links, qsizetype position);

}  // namespace vexo
