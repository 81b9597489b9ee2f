#pragma once
// The print page of a shown mail: its header block (date, subject, sender, recipient) put in front
// of the mail's page, or a page of its own for the plain-text view. Every value taken from the
// mail is escaped: nothing of a mail becomes markup of the print page.

#include "mainwindow/html/html_text.h"

#include <QByteArray>
#include <QString>

namespace vexo {

struct PrintHeader {
    QString to;
    QString from;
    QString subject;
    QString date;
};

// A text as HTML that reads the same in any ASCII-based charset: the four replacements of
// EscapeHtml, and every character outside ASCII as a numeric character reference.
QByteArray EscapeHtmlAscii(const QString& text);

// The plain-text view's print page (UTF-8, with its meta head): the body and paragraph tags of
// the editor font, a rule, "To:", "Form:", "Subject:" and "Date:" lines, then every line of the
// text ("<BR>" for a line of blanks), then the end of the page.
QByteArray PlainTextPrintPage(const PrintHeader& header, const QString& text, const EditorFont& font);

// The mail's page with the header lines ("Date:", "Subject:", "Form:", "To:", a rule and two
// breaks) put right after its first content tag (at the very beginning when it has none). The
// page's own bytes stay as they are, so it keeps its charset; the inserted lines are ASCII.
QByteArray HtmlPrintPage(const QByteArray& page, const PrintHeader& header);

}  // namespace vexo
