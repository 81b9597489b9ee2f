#pragma once
// Template expansion: the texts the program puts into a new mail on its own (new mail, reply,
// forward, reading confirmation, automatic answer, named templates) with their placeholders
// "[%Name%]" and "[%Name{argument}%]".

#include "core/store/mail_file.h"
#include "transport/account/mail_account.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace vexo {

// The result of expanding one template.
struct TTemplate {
    QByteArray Text;               // the expanded text (UTF-8)
    QByteArray NewSubject;         // argument of the last [%NewSubject{..}%]
    QByteArray MailAccount;        // argument of the last [%MailAccount{..}%]
    QList<QByteArray> AttachFiles; // one path per [%AttachFile{..}%], in text order
    QList<QByteArray> RelatedFiles;// one path per [%RelatedFile{..}%]
    bool Html = false;             // the template held [%HTML%]
};

// What the expansion takes from outside the template: the clock and the display formats.
struct TemplateContext {
    std::optional<double> now;     // day number of "now"; the clock when unset
    int dateFormatIndex = 0;       // 1 day.month.year, 2 year.month.day, else month.day.year
    QString longTimeFormat;        // the system's long time format when empty
};

// Expands `templateText` against the account and the mail (all fields empty for a new mail).
// Never throws; a malformed conditional is dropped.
void ApplyTemplate(const QByteArray& templateText, const TMailAccount& account,
                   const TMailFile& mail, TTemplate& result,
                   const TemplateContext& context = TemplateContext());

// Every occurrence of `pattern` replaced (byte for byte, letter case counts); a replacement is
// never scanned again.
QByteArray ReplaceAllText(const QByteArray& text, const QByteArray& pattern,
                          const QByteArray& replacement);

// The text between the first double quote and the next one (or the end), trailing blanks cut
// while more than one character is left; empty when there is no double quote.
QByteArray ExtractQuotedName(const QByteArray& value);

// The first character and every character after a blank to upper (lower) case.
void UpperCaseFirstLetters(QByteArray& utf8);
void LowerCaseFirstLetters(QByteArray& utf8);

// Whole UTF-8 text to upper or lower case, one code point at a time (simple case mapping).
QByteArray UpperCaseUtf8(const QByteArray& utf8);
QByteArray LowerCaseUtf8(const QByteArray& utf8);

// Template.dat: a marker line, then the name line, then the body lines, repeated.
inline constexpr const char* kTemplateMarker = "$$$&New Template$$$$&";

// The body of the named template in the lines of Template.dat: every line after the first name
// line that stands directly below a marker, up to the next marker or the end, each followed by
// CR LF. Empty when the name is not there.
QByteArray GetTemplateText(const QList<QByteArray>& templateList, const QByteArray& name);
// The template names in file order.
QList<QByteArray> TemplateNames(const QList<QByteArray>& templateList);

// The four-character HTML escaping (&, <, >, ").
QByteArray EscapeHtmlText(const QByteArray& text);

}  // namespace vexo
