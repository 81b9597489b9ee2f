/*
 * Finds links by walking the text once from left to right. At each place where a word can start,
 * FindLinks asks PrefixAt for a known prefix, runs on to the first character that EndsLink names,
 * and lets TrimEnd give back what belongs to the sentence. The search goes on behind the link, so
 * links come out in text order and never overlap, which is why LinkAt can return its first hit.
 */
#include "mainwindow/text/link_detection.h"

namespace vexo {

namespace {

const char* const kPrefixes[] = {"http://", "https://", "ftp://", "mailto:", "www."};

bool EndsLink(QChar c)
{
    return c.isSpace() || c.category() == QChar::Other_Control || c == QLatin1Char('<') || c == QLatin1Char('>')
        || c == QLatin1Char('"');
}

bool IsTrailingPunctuation(QChar c)
{
    return QStringLiteral(".,;:!?'").contains(c) || c == QChar(0x201D) || c == QChar(0x2019);
}

// The prefix that starts at `at`, or 0.
qsizetype PrefixAt(const QString& text, qsizetype at)
{
    for (const char* prefix : kPrefixes) {
        const QLatin1String p(prefix);
        if (text.mid(at, p.size()).compare(p, Qt::CaseInsensitive) == 0)
            return p.size();
    }
    return 0;
}

// Cuts what cannot end a link: sentence punctuation and unbalanced closing brackets.
qsizetype TrimEnd(const QString& text, qsizetype start, qsizetype end)
{
    const QString closers = QStringLiteral(")]}");
    const QString openers = QStringLiteral("([{");
    while (end > start) {
        const QChar last = text[end - 1];
        if (IsTrailingPunctuation(last)) {
            --end;
            continue;
        }
        const qsizetype kind = closers.indexOf(last);
        if (kind >= 0) {
            const QStringView link = QStringView(text).mid(start, end - start);
            if (link.count(openers[kind]) < link.count(closers[kind])) {
                --end;
                continue;
            }
        }
        break;
    }
    return end;
}

}  // namespace

QList<TextLink> FindLinks(const QString& text)
{
    QList<TextLink> links;
    qsizetype i = 0;
    while (i < text.size()) {
        const bool wordStart = i == 0 || !(text[i - 1].isLetterOrNumber() || text[i - 1] == QLatin1Char('.')
                                           || text[i - 1] == QLatin1Char('/') || text[i - 1] == QLatin1Char('@'));
        const qsizetype prefix = wordStart ? PrefixAt(text, i) : 0;
        if (!prefix) {
            ++i;
            continue;
        }
        qsizetype end = i + prefix;
        while (end < text.size() && !EndsLink(text[end]))
            ++end;
        end = TrimEnd(text, i, end);
        if (end - i > prefix) {
            links.append({i, end - i, text.mid(i, end - i)});
            i = end;
        } else {
            i += prefix;  // a bare prefix is no link
        }
    }
    return links;
}

const TextLink* LinkAt(const QList<TextLink>& links, qsizetype position)
{
    for (const TextLink& link : links)
        if (position >= link.start && position < link.start + link.length)
            return &link;
    return nullptr;
}

}  // namespace vexo
