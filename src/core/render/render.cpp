#include "core/render/render.h"

#include "core/base/file_routines.h"
#include "core/base/linefile.h"
#include "core/charset/charset.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace vexo {

namespace {

QString Folder(const QString& path)
{
    return WithTrailingSlash(QDir::cleanPath(path));
}

QString NormalizeToCrLf(QString s)
{
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    s.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return s;
}

// Text lines as written by a line list: every line ends with CR LF.
QString AsLines(const QString& text)
{
    QString s = NormalizeToCrLf(text);
    if (!s.isEmpty() && !s.endsWith(QLatin1String("\r\n")))
        s += QLatin1String("\r\n");
    return s;
}

// A display file is only read after rendering has finished, and it needs no durability: the old
// one is removed and the new one written in its place. (Renaming or truncating over an existing
// file makes the file system flush the data at once, which costs more than the whole render.)
bool WriteDisplayFile(const QString& path, const QByteArray& data)
{
    QFile::remove(path);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    bool ok = f.write(data) == data.size();
    f.close();
    ok = ok && f.error() == QFileDevice::NoError;
    if (!ok)
        f.remove();
    return ok;
}

bool IsHtmlTextPartType(const QByteArray& t)
{
    return t.contains("multipart/related") || t.contains("multipart/alternative")
        || t.contains("text/xml") || t.contains("text/html") || t.contains("text/shtml");
}

bool IsHtmlMessageType(const QByteArray& t)
{
    return t.contains("text/xml") || t.contains("text/html") || t.contains("text/shtml");
}

bool IsInlineHtmlAttachment(const MailPart& p)
{
    const QString ext = FileExtension(p.fileName).toLower();
    return (ext == QLatin1String(".html") || ext == QLatin1String(".htm")) && p.disposition == "inline";
}

bool IsPictureExtension(const QString& ext)
{
    return ext == QLatin1String(".png") || ext == QLatin1String(".jpg") || ext == QLatin1String(".jpeg")
        || ext == QLatin1String(".gif") || ext == QLatin1String(".bmp");
}

// One section of the HTML text. `converted`: decoded from its part charset because its own
// declaration names another; otherwise taken byte for byte (as ANSI) so that the browser decodes
// it by its own declaration.
struct HtmlSection {
    QString text;
    bool converted = false;
};

struct DisplayTexts {
    QList<HtmlSection> html;
    QString plain;
    bool htmlFound = false;
    QStringList cidIds;
    QStringList cidFiles;

    bool htmlEmpty() const
    {
        for (const HtmlSection& p : html)
            if (!p.text.isEmpty())
                return false;
        return true;
    }
    QString htmlText() const
    {
        QString s;
        for (const HtmlSection& p : html)
            s += p.text;
        return s;
    }
};

QString WithLineEnd(const QString& s)
{
    if (s.isEmpty() || s.endsWith(QLatin1Char('\n')) || s.endsWith(QLatin1Char('\r')))
        return s;
    return s + QLatin1String("\r\n");
}

// The charset rule for HTML: when the charset the HTML declares differs from the part's, the
// bytes are decoded from the part's charset; when both agree they are kept byte for byte.
HtmlSection HtmlWithCharsetRule(const QByteArray& bytes, const QByteArray& partCharset)
{
    const QString asAnsi = AnsiToUnicode(bytes);
    const QByteArray declared = ExtractCharset(asAnsi).toLower().toLatin1();
    if (declared != partCharset.toLower())
        return {WithLineEnd(DecodeCharsetText2(bytes, partCharset)), true};
    return {WithLineEnd(asAnsi), false};
}

// Step through the parts shared by GetMailDisplayText and RenderMail. With `cidFolder` set, the
// parts with a content id are saved there.
void CollectParts(const MailModel& m, DisplayTexts& t, const QString* cidFolder, QStringList* saved,
                  const RenderContext* ctx)
{
    const QList<MailPart>& parts = m.parts();
    for (int i = 0; i < parts.size(); ++i) {
        const MailPart& p = parts[i];
        if (!p.isAttachment) {
            const QByteArray content = m.partContent(i);
            if (IsHtmlTextPartType(p.contentType)) {
                t.htmlFound = true;
                if (!content.isEmpty())
                    t.html.append(HtmlWithCharsetRule(content, p.charset));
            } else {
                t.plain += WithLineEnd(DecodeCharsetText2(content, p.charset));
            }
            continue;
        }
        if (cidFolder && !p.contentId.isEmpty()) {
            QString path;
            SaveAttachmentPart(m, i, *cidFolder, false, &path, *ctx);
            if (saved)
                saved->append(path);
            t.cidIds.append(QString::fromLatin1(p.contentId));
            t.cidFiles.append(path);
        }
        if (IsInlineHtmlAttachment(p)) {
            t.htmlFound = true;
            const QByteArray content = m.partContent(i);
            if (!content.isEmpty())
                t.html.append(HtmlWithCharsetRule(content, p.charset));
        }
    }
}

// The text of a section as Unicode: a byte-for-byte section decoded with the charset it declares.
QString SectionAsUnicode(const HtmlSection& p)
{
    if (p.converted)
        return p.text;
    return DecodeCharsetText(UnicodeToAnsi(p.text), ExtractCharset(p.text).toLatin1());
}

// Percent-encodes a name or path for a link; "/" stays in a path.
QString LinkText(const QString& s, bool keepSlash)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(s, keepSlash ? QByteArray("/") : QByteArray()));
}

// The longest id of `sortedIds` that the text continues with at `pos`, or -1.
int LongestIdAt(const QString& text, qsizetype pos, const QStringList& sortedIds)
{
    qsizetype lo = 0;
    qsizetype hi = sortedIds.size();
    int best = -1;
    for (qsizetype k = 0; lo < hi; ++k) {
        // Ids of exactly k characters sit at the front of the range; they all match here.
        while (lo < hi && sortedIds[lo].size() == k) {
            best = int(lo);
            ++lo;
        }
        if (lo >= hi || pos + k >= text.size())
            break;
        const QChar c = text.at(pos + k);
        // Narrow [lo, hi) to the ids whose character k is c.
        const auto first = std::lower_bound(sortedIds.begin() + lo, sortedIds.begin() + hi, c,
                                            [k](const QString& id, QChar ch) { return id.at(k) < ch; });
        const auto last = std::upper_bound(first, sortedIds.begin() + hi, c,
                                           [k](QChar ch, const QString& id) { return ch < id.at(k); });
        lo = first - sortedIds.begin();
        hi = last - sortedIds.begin();
    }
    return best;
}

}  // namespace

QString ExtractCharset(const QString& text)
{
    qsizetype pos = text.indexOf(QLatin1String("charset="), 0, Qt::CaseInsensitive);
    qsizetype len = 8;
    if (pos < 0) {
        pos = text.indexOf(QLatin1String("charset ="), 0, Qt::CaseInsensitive);
        len = 9;
    }
    if (pos < 0)
        return QString();
    qsizetype i = pos + len;
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    const qsizetype start = i;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == QLatin1Char(' ') || c == QLatin1Char('"') || c == QLatin1Char('>'))
            break;
        ++i;
    }
    return text.mid(start, i - start);
}

int NextContentIdIndex(const QStringList& contentIds)
{
    for (int i = 0; i < contentIds.size(); ++i) {
        const QString& id = contentIds[i];
        if (id.isEmpty())
            continue;
        bool prefixOfAnother = false;
        for (int j = 0; j < contentIds.size() && !prefixOfAnother; ++j)
            prefixOfAnother = j != i && contentIds[j].size() > id.size() && contentIds[j].startsWith(id);
        if (!prefixOfAnother)
            return i;
    }
    return -1;
}

QString ReplaceCidLinks(const QString& html, const QStringList& contentIds,
                        const QStringList& partFiles, int linkMode)
{
    // Ids as written in the header lose their angle brackets, then their double quotes.
    QStringList ids;
    for (QString id : contentIds) {
        if (id.size() > 1 && id.startsWith(QLatin1Char('<')))
            id = id.mid(1, id.size() - 2);
        if (id.size() > 1 && id.startsWith(QLatin1Char('"')))
            id = id.mid(1, id.size() - 2);
        ids.append(id);
    }
    // Each "cid:" reference is matched with the longest id it continues with (so "cid:img10" is
    // never taken for "img1" followed by "0"); the text is walked once and inserted links are
    // never searched again.
    QStringList sorted;
    QList<int> origin;
    {
        QList<int> order;
        for (int i = 0; i < ids.size(); ++i)
            if (!ids[i].isEmpty())
                order.append(i);
        std::stable_sort(order.begin(), order.end(), [&ids](int a, int b) { return ids[a] < ids[b]; });
        for (int i : order) {
            if (!sorted.isEmpty() && sorted.last() == ids[i])
                continue;  // the first of equal ids counts
            sorted.append(ids[i]);
            origin.append(i);
        }
    }
    const QString text = NormalizeToCrLf(html);
    if (sorted.isEmpty())
        return text;

    QString out;
    out.reserve(text.size());
    const QLatin1String cid("cid:");
    qsizetype from = 0;
    for (;;) {
        const qsizetype hit = text.indexOf(cid, from);
        if (hit < 0)
            break;
        const qsizetype idPos = hit + 4;
        const int s = LongestIdAt(text, idPos, sorted);
        if (s < 0) {
            out += QStringView(text).mid(from, idPos - from);
            from = idPos;
            continue;
        }
        const int i = origin[s];
        const QString file = i < partFiles.size() ? partFiles[i] : QString();
        if (!IsPictureExtension(FileExtension(file).toLower())) {
            out += QStringView(text).mid(from, idPos - from);
            from = idPos;
            continue;
        }
        const qsizetype after = idPos + sorted[s].size();
        QString link;
        const QString name = QFileInfo(file).fileName();
        if (linkMode == CidLinkTempFolder) {
            link = QLatin1String("temp/") + LinkText(name, false);
        } else if (linkMode == CidLinkBareName) {
            link = LinkText(name, false);
        } else {
            link = LinkText(file, true);
            if (!(after < text.size() && text.at(after) == QLatin1Char('"')))
                link = QLatin1Char('"') + link + QLatin1Char('"');
        }
        out += QStringView(text).mid(from, hit - from);
        out += link;
        from = after;
    }
    out += QStringView(text).mid(from);
    return out;
}

namespace {

// The texts GetMailDisplayText chooses from; `isHtml` when the HTML text is the one shown.
DisplayTexts CollectDisplayTexts(const QByteArray& lightSource, bool& isHtml)
{
    const auto m = MailModel::parse(lightSource);
    DisplayTexts t;
    CollectParts(*m, t, nullptr, nullptr, nullptr);
    const bool messageIsHtml = IsHtmlMessageType(m->contentType());
    if (!t.htmlFound) {
        if (messageIsHtml) {
            if (!m->body().isEmpty())
                t.html.append(HtmlWithCharsetRule(m->body(), m->charset()));
        } else if (!t.plain.isEmpty()) {
            t.plain += AnsiToUnicode(m->body());
        } else {
            t.plain += DecodeCharsetText2(m->body(), m->charset());
        }
    }
    isHtml = (messageIsHtml || t.htmlFound) && !t.htmlEmpty();
    return t;
}

}  // namespace

QString GetMailDisplayText(const QByteArray& lightSource)
{
    bool isHtml = false;
    const DisplayTexts t = CollectDisplayTexts(lightSource, isHtml);
    return isHtml ? t.htmlText() : t.plain;
}

QString GetMailSearchText(const QByteArray& lightSource)
{
    bool isHtml = false;
    const DisplayTexts t = CollectDisplayTexts(lightSource, isHtml);
    if (!isHtml)
        return t.plain;
    QString s;
    for (const HtmlSection& p : t.html)
        s += SectionAsUnicode(p);
    return s;
}

RenderedMail RenderMailModel(const MailModel& m, bool rewriteCidLinks, int linkMode, QStringList* savedFiles,
                             const RenderContext& ctx)
{
    const QString dataFolder = Folder(ctx.dataFolder);
    const QString temp = dataFolder + QLatin1String("temp");
    DisplayTexts t;
    for (const MailPart& p : m.parts())
        if (p.isAttachment && !p.contentId.isEmpty()) {
            EnsurePrivateFolder(temp);
            break;
        }
    CollectParts(m, t, &temp, savedFiles, &ctx);

    const bool isHtml = IsHtmlMessageType(m.contentType()) || t.htmlFound;
    if (isHtml && t.htmlEmpty() && !m.body().isEmpty())
        t.html.append(HtmlWithCharsetRule(m.body(), m.charset()));
    if (!isHtml && t.plain.isEmpty())
        t.plain = DecodeCharsetText2(m.body(), m.charset());

    if (rewriteCidLinks && isHtml)
        for (HtmlSection& p : t.html)
            p.text = ReplaceCidLinks(p.text, t.cidIds, t.cidFiles, linkMode);

    RenderedMail out;
    if (isHtml && !t.htmlEmpty()) {
        // Byte-for-byte HTML is written back as the bytes it came from. When any section had to be
        // converted from its part charset, the whole page is written as UTF-8 with a byte-order
        // mark (which outranks the page's own declaration), so no character is lost.
        bool anyConverted = false;
        for (const HtmlSection& p : t.html)
            anyConverted = anyConverted || p.converted;
        QString readable;
        if (anyConverted) {
            QString all;
            for (const HtmlSection& p : t.html)
                all += SectionAsUnicode(p);
            out.page = QByteArray("\xEF\xBB\xBF") + AsLines(all).toUtf8();
        } else {
            out.page = UnicodeToAnsi(AsLines(t.htmlText()));
        }
        for (const HtmlSection& p : t.html)
            readable += StripHtml(SectionAsUnicode(p));
        out.isHtml = true;
        out.text = EncodeUtf16LeWithBom(AsLines(readable));
        return out;
    }
    out.text = EncodeUtf16LeWithBom(AsLines(t.plain));
    out.page = out.text;
    return out;
}

bool RenderMail(const QByteArray& lightSource, const TMailFile& mail, const QString& htmlFile,
                int linkMode, QStringList* savedFiles, const RenderContext& ctx)
{
    const auto m = MailModel::parse(lightSource);
    const RenderedMail r = RenderMailModel(*m, !mail.Attachments.isEmpty(), linkMode, savedFiles, ctx);
    const QString dataFolder = Folder(ctx.dataFolder);
    const QString target = QDir::isAbsolutePath(htmlFile) ? htmlFile : dataFolder + htmlFile;
    WriteDisplayFile(target, r.page);
    WriteDisplayFile(dataFolder + QLatin1String("Mail.rtf"), r.text);
    return r.isHtml;
}

bool WriteRenderedPage(const QString& path, const QByteArray& page)
{
    return WriteDisplayFile(path, page);
}

bool SaveMailAttachment(const QByteArray& fullSource, const QString& folder,
                        const QString& attachmentName, QString* savedPath, const RenderContext& ctx)
{
    const auto m = MailModel::parse(fullSource);
    bool any = false;
    for (int i = 0; i < m->parts().size(); ++i) {
        const MailPart& p = m->parts()[i];
        if (!p.isAttachment)
            continue;
        if (DefaultAttachmentName(p.fileName, QString::fromLatin1(p.contentType), i) != attachmentName)
            continue;
        QString path;
        if (SaveAttachmentPart(*m, i, folder, false, &path, ctx))
            any = true;
        if (savedPath)
            *savedPath = path;
    }
    return any;
}

bool SaveAllMailAttachments(const QByteArray& fullSource, const QString& folder,
                            QStringList* savedPaths, const RenderContext& ctx)
{
    const auto m = MailModel::parse(fullSource);
    bool allOk = true;
    for (int i = 0; i < m->parts().size(); ++i) {
        if (!m->parts()[i].isAttachment)
            continue;
        QString path;
        if (SaveAttachmentPart(*m, i, folder, false, &path, ctx)) {
            if (savedPaths)
                savedPaths->append(path);
        } else {
            allOk = false;
        }
    }
    return allOk;
}

QString StripHtml(const QString& html)
{
    QString out;
    out.reserve(html.size());
    const qsizetype n = html.size();
    qsizetype i = 0;
    auto startsAt = [&html](qsizetype pos, QLatin1String s) {
        return QStringView(html).mid(pos).startsWith(s, Qt::CaseInsensitive);
    };
    static const QLatin1String kBlocks[4] = {QLatin1String("script"), QLatin1String("style"),
                                             QLatin1String("title"), QLatin1String("head")};
    bool missingClose[4] = {false, false, false, false};
    while (i < n) {
        const QChar c = html.at(i);
        if (c == QLatin1Char('<')) {
            if (startsAt(i, QLatin1String("<!--"))) {
                const qsizetype end = html.indexOf(QLatin1String("-->"), i + 4);
                i = end < 0 ? n : end + 3;
                continue;
            }
            // Script, style, title and head contents are not mail text. A block whose closing
            // tag is missing counts as a plain tag; once a closing tag is known to be missing
            // it is not searched for again (no quadratic scans).
            bool dropped = false;
            for (int b = 0; b < 4; ++b) {
                const QLatin1String block = kBlocks[b];
                if (missingClose[b] || !startsAt(i + 1, block))
                    continue;
                const qsizetype after = i + 1 + block.size();
                if (after < n && html.at(after).isLetterOrNumber())
                    continue;
                const QString close = QLatin1String("</") + block;
                const qsizetype end = html.indexOf(close, after, Qt::CaseInsensitive);
                if (end < 0) {
                    missingClose[b] = true;
                    break;
                }
                const qsizetype gt = html.indexOf(QLatin1Char('>'), end);
                i = gt < 0 ? n : gt + 1;
                dropped = true;
                break;
            }
            if (dropped)
                continue;
            const qsizetype gt = html.indexOf(QLatin1Char('>'), i + 1);
            const qsizetype end = gt < 0 ? n : gt;
            QStringView tag = QStringView(html).mid(i + 1, end - i - 1).trimmed();
            if (tag.startsWith(QLatin1Char('/')))
                tag = tag.mid(1);
            qsizetype nameLen = 0;
            while (nameLen < tag.size() && tag.at(nameLen).isLetterOrNumber())
                ++nameLen;
            const QString name = tag.left(nameLen).toString().toLower();
            // <br> breaks the line; a block tag starts a new line unless one has just begun. A
            // line break of the source right after such a break adds nothing.
            const bool block = name == QLatin1String("p") || name == QLatin1String("div")
                || name == QLatin1String("tr") || name == QLatin1String("li")
                || (name.size() == 2 && name.at(0) == QLatin1Char('h') && name.at(1).isDigit());
            i = end + 1;
            if (name == QLatin1String("br") || (block && !out.isEmpty() && !out.endsWith(QLatin1Char('\n')))) {
                out += QLatin1String("\r\n");
                if (i < n && html.at(i) == QLatin1Char('\r'))
                    ++i;
                if (i < n && html.at(i) == QLatin1Char('\n'))
                    ++i;
            }
            continue;
        }
        if (c == QLatin1Char('&')) {
            qsizetype semi = -1;
            for (qsizetype k = i + 1; k < n && k <= i + 10; ++k)
                if (html.at(k) == QLatin1Char(';')) {
                    semi = k;
                    break;
                }
            if (semi > i) {
                const QString ent = html.mid(i + 1, semi - i - 1);
                QString rep;
                if (ent == QLatin1String("amp")) rep = QStringLiteral("&");
                else if (ent == QLatin1String("lt")) rep = QStringLiteral("<");
                else if (ent == QLatin1String("gt")) rep = QStringLiteral(">");
                else if (ent == QLatin1String("quot")) rep = QStringLiteral("\"");
                else if (ent == QLatin1String("apos")) rep = QStringLiteral("'");
                else if (ent == QLatin1String("nbsp")) rep = QString(QChar(0xA0));
                else if (ent.startsWith(QLatin1Char('#'))) {
                    bool ok = false;
                    const uint code = ent.startsWith(QLatin1String("#x"), Qt::CaseInsensitive)
                        ? ent.mid(2).toUInt(&ok, 16) : ent.mid(1).toUInt(&ok, 10);
                    if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code < 0xE000)) {
                        const char32_t cp = char32_t(code);
                        rep = QString::fromUcs4(&cp, 1);
                    }
                }
                if (!rep.isEmpty()) {
                    out += rep;
                    i = semi + 1;
                    continue;
                }
            }
        }
        out += c;
        ++i;
    }
    return out;
}

}  // namespace vexo
