#include "compose/template/template_engine.h"

#include "core/base/date_texts.h"
#include "core/base/daynumber.h"
#include "core/base/mail_addresses.h"
#include "core/base/linefile.h"
#include "core/charset/charset.h"

#include <QDateTime>
#include <QString>
#include <cmath>

namespace vexo {

namespace {

// Values taken from a mail must not be read as placeholders by the later steps: their "[%" and
// "}" are swapped for private markers while the template is expanded and restored at the end.
const QByteArray kOpenMark("\x01\x03");
const QByteArray kCloseMark("\x01\x04");

QByteArray ProtectValue(QByteArray value)
{
    value.replace('\x01', QByteArray());
    value.replace("[%", kOpenMark);
    value.replace("}", kCloseMark);
    return value;
}

QByteArray RestoreValues(QByteArray text)
{
    text.replace(kOpenMark, "[%");
    text.replace(kCloseMark, "}");
    return text;
}

QByteArray AnsiToUtf8(const QByteArray& ansi)
{
    return AnsiToUnicode(ansi).toUtf8();
}

// Maps one UTF-8 text code point by code point.
template <typename Fn>
QByteArray MapCodePoints(const QByteArray& utf8, Fn fn)
{
    const QString s = QString::fromUtf8(utf8);
    QString out;
    out.reserve(s.size());
    const auto ucs4 = s.toUcs4();
    for (int i = 0; i < ucs4.size(); ++i) {
        const char32_t c = char32_t(fn(i, ucs4, ucs4[i]));
        if (QChar::requiresSurrogates(c)) {
            out.append(QChar(QChar::highSurrogate(c)));
            out.append(QChar(QChar::lowSurrogate(c)));
        } else {
            out.append(QChar(char16_t(c)));
        }
    }
    return out.toUtf8();
}

// One argument placeholder: start text found at `start`, argument from after "{" to the first
// "}" after it; the placeholder runs through the "}" and two more characters. Without a "}" the
// argument runs to the second-last character and the placeholder to the end.
struct ArgPlaceholder {
    qsizetype start = -1;
    qsizetype end = 0;       // one past the last character of the placeholder
    QByteArray argument;
};

ArgPlaceholder FindArgPlaceholder(const QByteArray& text, const QByteArray& startText)
{
    ArgPlaceholder p;
    p.start = text.indexOf(startText);
    if (p.start < 0)
        return p;
    const qsizetype argStart = p.start + startText.size();
    const qsizetype close = text.indexOf('}', argStart);
    if (close < 0) {
        const qsizetype argEnd = std::max(argStart, text.size() - 2);
        p.argument = text.mid(argStart, argEnd - argStart);
        p.end = text.size();
    } else {
        p.argument = text.mid(argStart, close - argStart);
        p.end = std::min(text.size(), close + 3);
    }
    return p;
}

// Runs one argument step over the whole text: each placeholder is replaced by what `fn` returns
// for its argument, searching again from the start until none is left.
template <typename Fn>
void RunArgStep(QByteArray& text, const QByteArray& startText, Fn fn)
{
    // Every pass removes a start text; the bound only guards against case mappings that could
    // rebuild one.
    for (int guard = 0; guard < 1000000; ++guard) {
        const ArgPlaceholder p = FindArgPlaceholder(text, startText);
        if (p.start < 0)
            return;
        text.replace(p.start, p.end - p.start, fn(p.argument));
    }
}

// The conditional text "[%IfOlder{N}text%]": kept when the mail is more than N whole days old.
void RunIfOlder(QByteArray& text, double mailDate, double now)
{
    static const QByteArray start("[%IfOlder");
    static const QByteArray open("[%IfOlder{");
    for (int guard = 0; guard < 1000000; ++guard) {
        const qsizetype s = text.indexOf(start);
        if (s < 0)
            return;
        const qsizetype nStart = s + open.size();
        qsizetype close = text.indexOf('}', nStart);
        QByteArray nText;
        if (close < 0) {
            nText = text.mid(nStart);
            close = text.size() - 1;
        } else {
            nText = text.mid(nStart, close - nStart);
        }
        qsizetype endMarker = text.indexOf("%]", close + 1);
        const bool hasEnd = endMarker >= 0;
        if (!hasEnd)
            endMarker = text.size();
        bool ok = false;
        const qint64 n = nText.trimmed().toLongLong(&ok);
        const double diff = now - mailDate;
        const double age = std::trunc(diff);
        // A day count that is not a number keeps nothing: the conditional is dropped.
        const bool older = ok && age > double(n);
        if (older) {
            if (hasEnd)
                text.remove(endMarker, 2);
            text.remove(s, std::min(close + 1, text.size()) - s);
        } else {
            text.remove(s, std::min(text.size(), endMarker + (hasEnd ? 2 : 0)) - s);
        }
    }
}

}  // namespace

QByteArray EscapeHtmlText(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

QByteArray ReplaceAllText(const QByteArray& text, const QByteArray& pattern,
                          const QByteArray& replacement)
{
    if (text.isEmpty() || pattern.isEmpty())
        return text;
    QByteArray out;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype hit = text.indexOf(pattern, pos);
        if (hit < 0)
            break;
        out += text.mid(pos, hit - pos);
        out += replacement;
        pos = hit + pattern.size();
    }
    out += text.mid(pos);
    return out;
}

QByteArray ExtractQuotedName(const QByteArray& value)
{
    const qsizetype q = value.indexOf('"');
    if (q < 0)
        return QByteArray();
    const qsizetype q2 = value.indexOf('"', q + 1);
    QByteArray name = q2 < 0 ? value.mid(q + 1) : value.mid(q + 1, q2 - q - 1);
    while (name.size() > 1 && name.endsWith(' '))
        name.chop(1);
    return name;
}

QByteArray UpperCaseUtf8(const QByteArray& utf8)
{
    return MapCodePoints(utf8, [](int, const QList<uint>&, char32_t c) {
        return QChar::toUpper(c);
    });
}

QByteArray LowerCaseUtf8(const QByteArray& utf8)
{
    return MapCodePoints(utf8, [](int, const QList<uint>&, char32_t c) {
        return QChar::toLower(c);
    });
}

void UpperCaseFirstLetters(QByteArray& utf8)
{
    utf8 = MapCodePoints(utf8, [](int i, const QList<uint>& all, char32_t c) {
        return (i == 0 || all[i - 1] == uint(' ')) ? QChar::toUpper(c) : c;
    });
}

void LowerCaseFirstLetters(QByteArray& utf8)
{
    utf8 = MapCodePoints(utf8, [](int i, const QList<uint>& all, char32_t c) {
        return (i == 0 || all[i - 1] == uint(' ')) ? QChar::toLower(c) : c;
    });
}

void ApplyTemplate(const QByteArray& templateText, const TMailAccount& account,
                   const TMailFile& mail, TTemplate& result, const TemplateContext& context)
{
    result.AttachFiles.clear();
    result.RelatedFiles.clear();
    result.NewSubject.clear();
    result.MailAccount.clear();
    result.Html = false;

    const double now = context.now ? *context.now : NowDayNumber();
    QByteArray text = templateText;
    // The private markers never come from the template itself.
    text.replace('\x01', QByteArray());

    // 1. HTML marker.
    if (text.contains("[%HTML%]")) {
        result.Html = true;
        text = ReplaceAllText(text, "[%HTML%]", QByteArray());
    }
    // 2. Conditional text.
    RunIfOlder(text, mail.MailDate, now);
    // 3-5. Attachments, related files, account to send with.
    RunArgStep(text, "[%AttachFile{", [&](const QByteArray& a) {
        result.AttachFiles.append(a);
        return QByteArray();
    });
    RunArgStep(text, "[%RelatedFile{", [&](const QByteArray& a) {
        result.RelatedFiles.append(a);
        return QByteArray();
    });
    RunArgStep(text, "[%MailAccount{", [&](const QByteArray& a) {
        result.MailAccount = a;
        return QByteArray();
    });

    // 6. Fixed placeholders. Values from the mail are escaped in HTML templates and protected
    // from the later steps.
    auto fromMail = [&](const QByteArray& v) {
        return ProtectValue(result.Html ? EscapeHtmlText(v) : v);
    };
    QByteArray signature;
    for (const QByteArray& line : account.Signature)
        signature += line + "\r\n";
    // Times are written in the context's time format (the system's long one when it names none),
    // so the date-and-time text is built here rather than by MailDateTimeToStr, which always
    // uses the system's format.
    const QString timeFormat = context.longTimeFormat.isEmpty() ? LongTimeFormat() : context.longTimeFormat;
    auto timeText = [&](double dayNumber) {
        return DayNumberToDateTime(dayNumber).time().toString(timeFormat).toUtf8();
    };

    text = ReplaceAllText(text, "[%OwnName%]", AnsiToUtf8(account.DisplayName));
    text = ReplaceAllText(text, "[%OwnMail%]", account.MailAddress);
    text = ReplaceAllText(text, "[%ReplyName%]", fromMail(AnsiToUtf8(ExtractQuotedName(mail.FromAddress))));
    text = ReplaceAllText(text, "[%ReplyMail%]", fromMail(ExtractMailAddress(mail.FromAddress)));
    text = ReplaceAllText(text, "[%MailDate%]",
                          MailDateToStr(mail.MailDate, context.dateFormatIndex) + ", " + timeText(mail.MailDate));
    text = ReplaceAllText(text, "[%MailTime%]", timeText(mail.MailDate));
    text = ReplaceAllText(text, "[%From%]", fromMail(AnsiToUtf8(mail.FromAddress)));
    text = ReplaceAllText(text, "[%Subject%]", fromMail(mail.Subject));
    text = ReplaceAllText(text, "[%Date%]", MailDateToStr(now, context.dateFormatIndex));
    text = ReplaceAllText(text, "[%Time%]", timeText(now));
    text = ReplaceAllText(text, "[%Signatur%]", signature);
    text = ReplaceAllText(text, "[%MailId%]", fromMail(AnsiToUtf8(mail.MailId)));

    // 7. New subject; the last one wins.
    RunArgStep(text, "[%NewSubject{", [&](const QByteArray& a) {
        result.NewSubject = a;
        return QByteArray();
    });
    // 8-11. Case changes.
    RunArgStep(text, "[%UpperCase{", [](const QByteArray& a) { return UpperCaseUtf8(a); });
    RunArgStep(text, "[%LowerCase{", [](const QByteArray& a) { return LowerCaseUtf8(a); });
    RunArgStep(text, "[%UpperCaseFirst{", [](QByteArray a) {
        UpperCaseFirstLetters(a);
        return a;
    });
    RunArgStep(text, "[%LowerCaseFirst{", [](QByteArray a) {
        LowerCaseFirstLetters(a);
        return a;
    });

    // A subject is one header line: no line breaks from the mail's values.
    result.NewSubject = RemoveLineBreaks(RestoreValues(result.NewSubject));
    result.MailAccount = RestoreValues(result.MailAccount);
    result.Text = RestoreValues(text);
}

QByteArray GetTemplateText(const QList<QByteArray>& templateList, const QByteArray& name)
{
    for (qsizetype i = 1; i < templateList.size(); ++i) {
        if (templateList[i] != name || templateList[i - 1] != kTemplateMarker)
            continue;
        QByteArray body;
        for (qsizetype j = i + 1; j < templateList.size() && templateList[j] != kTemplateMarker; ++j)
            body += templateList[j] + "\r\n";
        return body;
    }
    return QByteArray();
}

QList<QByteArray> TemplateNames(const QList<QByteArray>& templateList)
{
    QList<QByteArray> names;
    for (qsizetype i = 1; i < templateList.size(); ++i)
        if (templateList[i - 1] == kTemplateMarker && templateList[i] != kTemplateMarker)
            names.append(templateList[i]);
    return names;
}

}  // namespace vexo
