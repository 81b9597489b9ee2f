/*
 * Splits a mailto link into recipient, subject and body, and offers helpers to turn such a part
 * into text and to bring a header value onto one line. The link is decoded first, and the parts
 * are then cut by position.
 */
#include "compose/editor/mailto_link.h"

#include "core/base/system_routines.h"
#include "core/charset/charset.h"

#include <QStringDecoder>

namespace vexo {

TMailHead ParseMailtoUrl(const QByteArray& link)
{
    TMailHead head;
    const QByteArray text = DecodeUrl(link);
    // Lower-casing keeps the length, so positions found here are valid in `text`, which keeps its
    // case.
    const QByteArray lower = text.toLower();
    qsizetype prefix = 0;
    // The form with a trailing blank is tried before the one without, or the blank would end up in
    // the recipient.
    for (const char* p : {"mailto: ", "mailto:", "mailto : ", "mailto :"}) {
        if (lower.startsWith(p)) {
            prefix = qstrlen(p);
            break;
        }
    }
    if (prefix == 0)
        return head;
    const qsizetype body = lower.indexOf("body=");
    const qsizetype subject = lower.indexOf("subject=");
    const qsizetype question = lower.indexOf('?');

    qsizetype toEnd = text.size();
    if (question >= 0) {
        toEnd = question;
    } else if (body >= 0) {
        // Without "?", "mailto:ann&body=hi" has "body=" at 11, so the recipient ends at 10, before
        // the "&".
        toEnd = body > 0 && text.at(body - 1) == '&' ? body - 1 : body;
    }
    head.to = toEnd > prefix ? text.mid(prefix, toEnd - prefix) : QByteArray();

    if (body >= 0) {
        if (subject >= 0) {
            const qsizetype start = subject + 8;
            const qsizetype end = body - 1;  // the character before "body=" is dropped
            if (end > start)
                head.subject = text.mid(start, end - start);
        }
        head.body = text.mid(body + 5);
    } else if (subject >= 0) {
        head.subject = text.mid(subject + 8);
    }
    return head;
}

QString MailtoText(const QByteArray& part)
{
    // Stateless makes a sequence cut off at the end an error. hasError() counts only after the
    // conversion to QString has run, and one error sends the whole part through the ANSI reading.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(part);
    return utf8.hasError() ? AnsiToUnicode(part) : text;
}

// CR LF gives one blank, not two; NUL characters are dropped.
QString HeaderLineText(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\r')) {
            if (i + 1 < value.size() && value.at(i + 1) == QLatin1Char('\n'))
                ++i;
            out += QLatin1Char(' ');
        } else if (c == QLatin1Char('\n')) {
            out += QLatin1Char(' ');
        } else if (c != QChar(0)) {
            out += c;
        }
    }
    return out;
}

}  // namespace vexo
