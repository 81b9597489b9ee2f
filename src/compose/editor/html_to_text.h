#pragma once
// The plain text of the editor's document, as the text part of the mail carries it: what a
// reader sees of the page, line by line, the way a browser's rendered text reads.
//
//   - Runs of white space in text are one blank; blanks at the start and end of a line go.
//     Inside <pre>, <textarea> and <listing> the text stays as it is.
//   - <br> ends a line. Block elements (div, p, headings, lists and their items, tables and
//     their rows, blockquote, pre, address, hr, ...) begin and end on a line of their own; a
//     paragraph is set off by an empty line before and after. Table cells of a row are
//     separated by a TAB.
//   - The contents of head, title, script, style, template, noscript and comments are not text.
//   - Character references are decoded; a no-break space becomes a blank.
//   - Pictures and other elements without text give nothing.
// Lines end in "\n"; there is no line break at the start or the end.

#include <QByteArray>
#include <QList>
#include <QString>

namespace vexo {

QString HtmlToMailText(const QString& html);

// `DocumentToBody`: the document source with the block-tag breaks, its text as UTF-8 lines.
QList<QByteArray> DocumentBodyLines(const QString& documentSource);

// The text of a named or numeric character reference without its "&" and ";" ("amp", "#228",
// "#xE4"); empty when the name is unknown or the number names no character.
QString DecodeHtmlReference(const QString& reference);

}  // namespace vexo
