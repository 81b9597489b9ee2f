/*
 * Builds outgoing mails as GMime trees and keeps the envelope data beside them.
 * PrepareOutgoingMail is the path for a composed mail: it adds the signature, splits the file and
 * address lists, zips if asked, lets BuildMimeMessage make the body and AddressOutgoingMessage the
 * main headers, and fills the record of the sent copy last. OutgoingMessage owns the tree,
 * serializes it with or without Bcc, and can be made again from stored bytes. The charset must be
 * settled before the subject is set, because the subject is encoded with it.
 */
#include "transport/send/outgoing_mail.h"

#include "core/base/daynumber.h"
#include "core/base/linefile.h"
#include "core/base/system_routines.h"
#include "core/base/zip_routines.h"
#include "core/charset/charset.h"
#include "core/texts/message_texts.h"

#include "core/mime/gmime_handles.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTime>
#include <QUrl>

namespace vexo {

namespace {

// The pairs go first; otherwise the lone-CR step would turn each CR LF into two line ends.
QByteArray ToLf(QByteArray text)
{
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    return text;
}

// The encoder replaces what the charset cannot hold, so callers choose the charset with
// EffectiveCharset first.
QByteArray EncodeText(const QString& text, const QByteArray& charset)
{
    if (charset.compare("UTF-8", Qt::CaseInsensitive) == 0)
        return text.toUtf8();
    QStringEncoder enc(charset.constData());
    return enc.encode(text);
}

// A leaf part holding bytes; the transfer encoding is 7bit only when every byte is below 128 and
// every line fits, else quoted-printable or base64, whichever GMime finds best.
GMimePart* NewPart(const char* type, const char* subtype, const QByteArray& content,
                   bool forceBase64)
{
    GMimePart* part = g_mime_part_new_with_type(type, subtype);
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(content.constData(), size_t(content.size()));
    GMimeDataWrapper* wrapper = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
    g_mime_part_set_content(part, wrapper);
    // The part and the wrapper hold references of their own, so the local ones are dropped here;
    // the caller receives the only reference to the part.
    g_object_unref(wrapper);
    g_object_unref(stream);
    // The content must already be set at this point, because GMime reads it to choose the
    // encoding.
    GMimeContentEncoding encoding = forceBase64
        ? GMIME_CONTENT_ENCODING_BASE64
        : g_mime_part_get_best_content_encoding(part, GMIME_ENCODING_CONSTRAINT_7BIT);
    // GMime answers "default" when the content needs no encoding; the part then gets an explicit
    // 7bit label.
    if (encoding == GMIME_CONTENT_ENCODING_DEFAULT)
        encoding = GMIME_CONTENT_ENCODING_7BIT;
    g_mime_part_set_content_encoding(part, encoding);
    return part;
}

GMimePart* NewTextPart(const char* subtype, const QString& text, const QByteArray& charset)
{
    // Line ends are plain LF inside the tree; Serialize writes them as CR LF.
    GMimePart* part = NewPart("text", subtype, ToLf(EncodeText(text, charset)), false);
    g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "charset", charset.constData());
    return part;
}

// Judges by the file name's ending alone, without reading the content. An unknown ending gives
// application/octet-stream.
QByteArray MimeTypeFor(const QString& path)
{
    const QString lower = QFileInfo(path).suffix().toLower();
    if (lower == QLatin1String("jpg") || lower == QLatin1String("jpeg"))
        return "image/jpeg";
    if (lower == QLatin1String("gif"))
        return "image/gif";
    static const QMimeDatabase db;
    const QMimeType t = db.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (!t.isValid() || t.isDefault())
        return "application/octet-stream";
    return t.name().toLatin1();
}

// Decides how a file part names itself: the two attachment roles are handled alike and get a
// disposition with a file name, RelatedOnly gets just a name parameter on its type, and
// RelatedInline is shown inline under a lower-case name.
enum class FileRole { Attachment, PlainAttachment, RelatedOnly, RelatedInline };

// A part for one file; its size goes to FullEnd and its name to the record's attachments.
GMimePart* NewFilePart(const QString& path, FileRole role, const QByteArray& contentId,
                       TMailFile& record, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        return nullptr;
    }
    const QByteArray data = f.readAll();
    const QByteArray type = MimeTypeFor(path);
    // For "image/jpeg" slash is 5, so the type is "image" and the subtype "jpeg".
    const qsizetype slash = type.indexOf('/');
    QString name = QFileInfo(path).fileName();
    if (role == FileRole::RelatedInline)
        name = name.toLower();
    const QByteArray utf8Name = RemoveLineBreaks(name.toUtf8());
    // Base64 is forced so that the CR LF conversion on output cannot change the file's bytes.
    GMimePart* part = NewPart(type.left(slash).constData(), type.mid(slash + 1).constData(), data, true);
    GMimeObject* obj = GMIME_OBJECT(part);
    switch (role) {
    case FileRole::Attachment:
    case FileRole::PlainAttachment:
        g_mime_object_set_disposition(obj, "attachment");
        g_mime_part_set_filename(part, utf8Name.constData());
        break;
    case FileRole::RelatedOnly:
        g_mime_object_set_content_type_parameter(obj, "name", utf8Name.constData());
        break;
    case FileRole::RelatedInline:
        g_mime_object_set_disposition(obj, "inline");
        g_mime_part_set_filename(part, utf8Name.constData());
        break;
    }
    if (!contentId.isEmpty())
        g_mime_object_set_content_id(obj, contentId.constData());
    // Counts the raw size: a file of 3000 bytes adds 3000, although its base64 text has at least
    // 4000 characters. The caller must have set FullEnd to zero before the first file.
    record.FullEnd += data.size();
    record.Attachments.append(utf8Name);
    return part;
}

// Replaces every link `prefix` + `path` in the HTML by `replacement`; the prefix is compared
// ignoring case, the path exactly (Linux paths are case-sensitive).
bool ReplaceLink(QString& html, const QString& prefix, const QString& path, const QString& replacement)
{
    // An empty path would match at every position, and the loop would not advance.
    if (path.isEmpty())
        return false;
    bool changed = false;
    qsizetype from = 0;
    for (;;) {
        const qsizetype hit = html.indexOf(path, from);
        if (hit < 0)
            break;
        const qsizetype start = hit - prefix.size();
        if (start >= 0 && QStringView(html).mid(start, prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0) {
            html.replace(start, prefix.size() + path.size(), replacement);
            from = start + replacement.size();
            changed = true;
        } else {
            from = hit + path.size();
        }
    }
    return changed;
}

// Rewrites the links to one picture into "cid:" links; false when the HTML does not show it.
bool RewritePictureLinks(QString& html, const QString& path, const QString& cid)
{
    const QString target = QStringLiteral("cid:") + cid;
    bool changed = false;
    auto tryForms = [&](const QString& form) {
        changed |= ReplaceLink(html, QStringLiteral("file://"), form, target);
        changed |= ReplaceLink(html, QStringLiteral("file:///"), form, target);
        changed |= ReplaceLink(html, QString(), form, target);
    };
    tryForms(path);
    QString canonical = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    if (canonical.startsWith(QLatin1String("file://"), Qt::CaseInsensitive))
        canonical = canonical.mid(7);
    if (canonical.startsWith(QLatin1Char('/')))
        canonical = canonical.mid(1);
    tryForms(canonical);
    QString shared = QString::fromUtf8(CanonicalizeLinkUrl(path.toUtf8()));
    if (shared.startsWith(QLatin1Char('/')))
        shared = shared.mid(1);
    // A form that was already tried is skipped, since no link to it can be left.
    if (shared != canonical && shared != path)
        tryForms(shared);
    QString slashed = canonical;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (slashed != canonical)
        tryForms(slashed);
    return changed;
}

// Hands the child over: the multipart takes its own reference and the caller's is dropped, so
// freeing the root later frees the child too.
void Add(GMimeMultipart* mp, GMimeObject* child)
{
    g_mime_multipart_add(mp, child);
    g_object_unref(child);
}

}  // namespace

// --- OutgoingMessage -----------------------------------------------------------------------------

struct OutgoingMessage::Impl {
    // Holds one reference for the whole life of the OutgoingMessage; fromStored exchanges it for
    // the parsed message.
    GMimeMessage* msg = nullptr;
    ~Impl() { if (msg) g_object_unref(msg); }
};

OutgoingMessage::OutgoingMessage() : d(std::make_unique<Impl>())
{
    EnsureGMime();
    d->msg = g_mime_message_new(TRUE);
}

OutgoingMessage::~OutgoingMessage() = default;

// The pointer is only lent. The message stays owned by this object, so callers must not release it
// or use it after the object is gone.
void* OutgoingMessage::handle() const { return d->msg; }

namespace {

QByteArray Serialize(GMimeMessage* msg, bool withBcc)
{
    // A private copy of the default options, so hiding Bcc here does not affect other users of
    // GMime's defaults.
    GMimeFormatOptions* opts = g_mime_format_options_clone(nullptr);
    g_mime_format_options_set_newline_format(opts, GMIME_NEWLINE_FORMAT_DOS);
    if (!withBcc)
        g_mime_format_options_add_hidden_header(opts, "Bcc");
    char* s = g_mime_object_to_string(GMIME_OBJECT(msg), opts);
    g_mime_format_options_free(opts);
    QByteArray out(s);
    g_free(s);
    return out;
}

// The bare addresses of an address list, group members included.
void CollectMailboxes(InternetAddressList* list, QList<QByteArray>& out)
{
    // A message without such a header, or a group without members, may give no list at all.
    if (!list)
        return;
    for (int i = 0; i < internet_address_list_length(list); ++i) {
        InternetAddress* ia = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(ia)) {
            const QByteArray addr = CleanHeaderValue(FromC(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia))))
                                        .trimmed();
            if (!addr.isEmpty())
                out << addr;
        } else if (INTERNET_ADDRESS_IS_GROUP(ia)) {
            // Groups can hold groups, so the members are collected by the same routine.
            CollectMailboxes(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(ia)), out);
        }
    }
}

}  // namespace

// Turns a stored mail back into a sendable one and rebuilds the envelope from its headers. Bcc
// recipients are found only if the source still has that header, as toStoredBytes writes it.
// Returns null when GMime cannot make a message of the bytes.
std::unique_ptr<OutgoingMessage> OutgoingMessage::fromStored(const QByteArray& source)
{
    EnsureGMime();
    GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(source.constData(), size_t(source.size())));
    GRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    GMimeMessage* parsed = g_mime_parser_construct_message(parser.get(), nullptr);
    if (!parsed)
        return nullptr;
    auto m = std::make_unique<OutgoingMessage>();
    // The constructor has made an empty message; it is released before the parsed one takes its
    // place, or it would leak.
    g_object_unref(m->d->msg);
    m->d->msg = parsed;
    QList<QByteArray> from;
    CollectMailboxes(g_mime_message_get_from(parsed), from);
    // The envelope has one sender, so the first From address is taken; it stays empty when there
    // is none.
    m->envelopeFrom = from.isEmpty() ? QByteArray() : from.first();
    CollectMailboxes(g_mime_message_get_to(parsed), m->to);
    CollectMailboxes(g_mime_message_get_cc(parsed), m->cc);
    CollectMailboxes(g_mime_message_get_bcc(parsed), m->bcc);
    // A message without a body part keeps the charset that the constructor left.
    if (GMimeObject* body = g_mime_message_get_mime_part(parsed))
        m->charset = ContentTypeOf(body).charset;
    return m;
}

QByteArray OutgoingMessage::toBytes() const
{
    return Serialize(d->msg, false);
}

QByteArray OutgoingMessage::toStoredBytes() const
{
    return Serialize(d->msg, true);
}

// Line breaks are removed from the value, so it cannot start a header of its own.
void OutgoingMessage::setHeader(const char* name, const QByteArray& value)
{
    g_mime_object_set_header(GMIME_OBJECT(d->msg), name, CleanHeaderValue(value).constData(), nullptr);
}

// A missing header and an empty one both come back as empty bytes.
QByteArray OutgoingMessage::header(const char* name) const
{
    const char* v = g_mime_object_get_header(GMIME_OBJECT(d->msg), name);
    return v ? QByteArray(v) : QByteArray();
}

// The envelope recipients in the order To, Cc, Bcc; an address given twice appears twice.
QList<QByteArray> OutgoingMessage::recipients() const
{
    return to + cc + bcc;
}

// --- Small routines --------------------------------------------------------------------------------

QByteArray CleanHeaderValue(const QByteArray& value)
{
    return RemoveLineBreaks(value);
}

// Any charset number but 0 means UTF-8. With 0, ISO-8859-15 is used as long as all texts survive
// it: "5 €" does, while a Greek or Cyrillic word turns the result to UTF-8.
QByteArray EffectiveCharset(int charset, const QStringList& texts)
{
    if (charset != 0)
        return "UTF-8";
    // A character that does not fit comes back changed from the round trip.
    for (const QString& t : texts) {
        QStringEncoder enc("ISO-8859-15");
        QStringDecoder dec("ISO-8859-15");
        const QByteArray bytes = enc.encode(t);
        const QString back = dec.decode(bytes);
        if (enc.hasError() || back != t)
            return "UTF-8";
    }
    return "ISO-8859-15";
}

// Turns the levels 1 to 5 round into 4 to 0; level 3 and values outside the range give the middle,
// 2. MessagePriorityToLevel is the way back and sends unknown values to level 3.
int LevelToMessagePriority(int level)
{
    switch (level) {
    case 1: return 4;
    case 2: return 3;
    case 4: return 1;
    case 5: return 0;
    default: return 2;
    }
}

int MessagePriorityToLevel(int priority)
{
    switch (priority) {
    case 4: return 1;
    case 3: return 2;
    case 1: return 4;
    case 0: return 5;
    default: return 3;
    }
}

// Time and date give 18 characters, and seven random numbers from 0 to 99999 follow without
// padding, so an id is 25 to 53 characters long. The random part keeps mails made in the same
// second apart.
QByteArray NewSentMailId()
{
    QByteArray id = QTime::currentTime().toString(QStringLiteral("hh:mm:ss")).toLatin1()
        + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")).toLatin1();
    for (int i = 0; i < 7; ++i)
        id += QByteArray::number(QRandomGenerator::global()->bounded(100000));
    return id;
}

// Splits at semicolons and drops only the blanks before a path, since blanks inside belong to the
// name: "a b.txt; c.txt;;" gives "a b.txt" and "c.txt".
QStringList SplitAttachmentPaths(const QByteArray& text)
{
    QStringList out;
    QByteArray cur;
    for (char c : text) {
        if (c == ';') {
            if (!cur.isEmpty())
                out << QString::fromUtf8(cur);
            cur.clear();
        } else if (c == ' ' && cur.isEmpty()) {
            continue;
        } else {
            cur += c;
        }
    }
    if (!cur.isEmpty())
        out << QString::fromUtf8(cur);
    return out;
}

// Unlike file paths, addresses lose all their blanks and tabs: "Some Name <box@host>; ;other@host"
// gives "SomeName<box@host>" and "other@host". Empty entries are dropped.
QList<QByteArray> SplitAddressList(const QByteArray& text)
{
    QList<QByteArray> out;
    for (QByteArray entry : text.split(';')) {
        entry = RemoveLineBreaks(entry);
        entry.replace(' ', QByteArray());
        entry.replace('\t', QByteArray());
        if (!entry.isEmpty())
            out << entry;
    }
    return out;
}

namespace {

// The program's signature is added when it is enabled, the text is not empty and the text does
// not carry it already (in any case).
bool WantsSentBySignature(const QByteArray& text, bool enabled)
{
    return enabled && !text.isEmpty() && !text.toLower().contains(QByteArray(kSentByText).toLower());
}

}  // namespace

QByteArray AppendSentBySignature(const QList<QByteArray>& lines, bool enabled)
{
    QList<QByteArray> out = lines;
    // The joined text serves only for the test, so a signature quoted anywhere in the mail also
    // prevents a second one.
    if (WantsSentBySignature(lines.join("\r\n"), enabled))
        out << "" << "" << QByteArray(34, '-') << kSentByText << kSentByWebAddress;
    return out.join("\r\n");
}

QByteArray AppendSentBySignatureHtml(const QList<QByteArray>& lines, bool enabled)
{
    QList<QByteArray> out = lines;
    if (WantsSentBySignature(lines.join("\r\n"), enabled))
        out << "<br><br>" << "<br><br>" << "<br>" + QByteArray(34, '-') + "<br>"
            << QByteArray("<br>") + kSentByText + "<br>"
            << QByteArray("<br>") + kSentByWebAddress + "<br>";
    return out.join("\r\n");
}

// Looks in the caller's texts first, then in the program's current texts, then in the English
// ones; an empty entry counts as missing and passes on to the next source.
QString SendStatusText(const QStringList& messageTexts, int number)
{
    if (number >= 0 && number < messageTexts.size() && !messageTexts[number].isEmpty())
        return messageTexts[number];
    const QString current = MessageText(number);
    if (!current.isEmpty())
        return current;
    return EnglishMessageTexts().value(number);
}

// --- BuildMimeMessage ------------------------------------------------------------------------------

std::unique_ptr<OutgoingMessage> BuildMimeMessage(const QString& plainText, const QString& htmlText,
                                                  int charset, TMailFile& sentRecord, bool html,
                                                  const QStringList& relatedFiles,
                                                  const QStringList& attachmentPaths, QString* error)
{
    // The body's shape depends on three things: HTML or not, attachments or not, and pictures the
    // HTML really shows. Any file that cannot be read abandons the whole message, with the reason
    // in error.
    auto message = std::make_unique<OutgoingMessage>();
    // Only the plain text takes part in this choice; HTML parts are always written as UTF-8.
    message->charset = EffectiveCharset(charset, {plainText});
    const QByteArray cs = message->charset;
    // NewFilePart adds each file's size to this field, so it must start at zero.
    sentRecord.FullEnd = 0;
    GMimeMessage* msg = static_cast<GMimeMessage*>(message->handle());
    auto fail = [&]() { return std::unique_ptr<OutgoingMessage>(); };

    // Pictures: duplicates (same path) dropped, ids "image0" + i, links rewritten; a picture the
    // HTML does not show is left out.
    QString rewritten = htmlText;
    QStringList pictures;
    QList<QByteArray> pictureIds;
    if (html) {
        QStringList unique;
        for (const QString& p : relatedFiles)
            if (!unique.contains(p))
                unique << p;
        for (int i = 0; i < unique.size(); ++i) {
            // The number is the place in the list without duplicates, not among the pictures used.
            // If the second of three is not shown, the ids are "image00" and "image02", and link
            // and part still agree.
            const QByteArray cid = "image0" + QByteArray::number(i);
            if (RewritePictureLinks(rewritten, unique[i], QString::fromLatin1(cid))) {
                pictures << unique[i];
                pictureIds << cid;
            }
        }
    }
    const bool withAttachments = !attachmentPaths.isEmpty();
    const bool withPictures = html && !pictures.isEmpty();

    // Stops at the first file that fails. Parts added before it belong to the multipart and go
    // away when the caller releases the root.
    auto addAttachments = [&](GMimeMultipart* mp, FileRole role) -> bool {
        for (const QString& p : attachmentPaths) {
            GMimePart* part = NewFilePart(p, role, QByteArray(), sentRecord, error);
            if (!part)
                return false;
            Add(mp, GMIME_OBJECT(part));
        }
        return true;
    };
    auto addPictures = [&](GMimeMultipart* mp, FileRole role) -> bool {
        for (int i = 0; i < pictures.size(); ++i) {
            GMimePart* part = NewFilePart(pictures[i], role, pictureIds[i], sentRecord, error);
            if (!part)
                return false;
            Add(mp, GMIME_OBJECT(part));
        }
        return true;
    };

    GMimeObject* root = nullptr;
    if (!html && !withAttachments) {
        root = GMIME_OBJECT(NewTextPart("plain", plainText, cs));
    } else if (!html) {
        GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
        root = GMIME_OBJECT(mixed);
        Add(mixed, GMIME_OBJECT(NewTextPart("plain", plainText, cs)));
        if (!addAttachments(mixed, FileRole::PlainAttachment)) {
            g_object_unref(root);
            return fail();
        }
    } else if (!withAttachments && !withPictures) {
        // In multipart/alternative the last version is the preferred one, so the plain text must
        // come before the HTML.
        GMimeMultipart* alt = g_mime_multipart_new_with_subtype("alternative");
        root = GMIME_OBJECT(alt);
        Add(alt, GMIME_OBJECT(NewTextPart("plain", plainText, cs)));
        Add(alt, GMIME_OBJECT(NewTextPart("html", rewritten, "UTF-8")));
    } else if (!withAttachments) {
        // HTML with pictures and no attachments goes out without a plain text version; the HTML
        // comes first because it is the root that the pictures belong to.
        GMimeMultipart* rel = g_mime_multipart_new_with_subtype("related");
        root = GMIME_OBJECT(rel);
        g_mime_object_set_content_type_parameter(root, "type", "text/html");
        Add(rel, GMIME_OBJECT(NewTextPart("html", rewritten, "UTF-8")));
        if (!addPictures(rel, FileRole::RelatedOnly)) {
            g_object_unref(root);
            return fail();
        }
    } else if (!withPictures) {
        GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
        root = GMIME_OBJECT(mixed);
        Add(mixed, GMIME_OBJECT(NewTextPart("html", rewritten, "UTF-8")));
        if (!addAttachments(mixed, FileRole::Attachment)) {
            g_object_unref(root);
            return fail();
        }
    } else {
        // The full nesting: mixed holds the alternative and then the attachments, the alternative
        // holds the plain text and the related part, and the related part holds the HTML and its
        // pictures.
        GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
        root = GMIME_OBJECT(mixed);
        GMimeMultipart* alt = g_mime_multipart_new_with_subtype("alternative");
        // Added without the Add helper, because alt is still being filled; the local references to
        // alt and rel are dropped once the pictures are in.
        g_mime_multipart_add(mixed, GMIME_OBJECT(alt));
        Add(alt, GMIME_OBJECT(NewTextPart("plain", plainText, cs)));
        GMimeMultipart* rel = g_mime_multipart_new_with_subtype("related");
        g_mime_object_set_content_type_parameter(GMIME_OBJECT(rel), "type", "text/html");
        g_mime_multipart_add(alt, GMIME_OBJECT(rel));
        Add(rel, GMIME_OBJECT(NewTextPart("html", rewritten, "UTF-8")));
        const bool ok = addPictures(rel, FileRole::RelatedInline);
        g_object_unref(rel);
        g_object_unref(alt);
        // Tested after those two references are gone, so in either failure releasing the root
        // frees the whole tree.
        if (!ok || !addAttachments(mixed, FileRole::Attachment)) {
            g_object_unref(root);
            return fail();
        }
    }
    g_mime_message_set_mime_part(msg, root);
    // The message holds its own reference to the body, so the local one is given up.
    g_object_unref(root);
    return message;
}

// Sets subject, To, date, From and X-Mailer, and fills the envelope's sender and To list. It adds
// to the address lists and does not replace them, so it is meant to run once per message, after
// m.charset has its final value.
void AddressOutgoingMessage(OutgoingMessage& m, const QByteArray& subjectUtf8,
                            const QByteArray& to, const TMailAccount& account)
{
    GMimeMessage* msg = static_cast<GMimeMessage*>(m.handle());
    const QString subject = QString::fromUtf8(CleanHeaderValue(subjectUtf8));
    g_mime_message_set_subject(msg, subject.toUtf8().constData(), m.charset.constData());
    const QByteArray toText = CleanHeaderValue(to);
    for (const QByteArray& entry : toText.split(';')) {
        if (entry.trimmed().isEmpty())
            continue;
        // Each entry between semicolons is parsed by itself, so one that cannot be read is skipped
        // without losing the others.
        InternetAddressList* list = internet_address_list_parse(nullptr, entry.constData());
        if (!list)
            continue;
        for (int i = 0; i < internet_address_list_length(list); ++i) {
            InternetAddress* ia = internet_address_list_get_address(list, i);
            if (INTERNET_ADDRESS_IS_MAILBOX(ia)) {
                m.to << QByteArray(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia)));
                // The header's list takes its own reference, so the mailbox survives the release
                // of the parsed list below.
                internet_address_list_add(g_mime_message_get_to(msg), ia);
            }
        }
        g_object_unref(list);
    }
    GDateTime* now = g_date_time_new_now_local();
    g_mime_message_set_date(msg, now);
    g_date_time_unref(now);
    const QByteArray fromName = AnsiToUnicode(CleanHeaderValue(account.DisplayName)).toUtf8();
    const QByteArray fromAddr = CleanHeaderValue(account.MailAddress).trimmed();
    g_mime_message_add_mailbox(msg, GMIME_ADDRESS_TYPE_FROM, fromName.constData(), fromAddr.constData());
    m.envelopeFrom = fromAddr;
    m.setHeader("X-Mailer", "Vexo-Mail");
}

// --- PrepareOutgoingMail ---------------------------------------------------------------------------

PreparedMail PrepareOutgoingMail(const OutgoingMailInput& in, const OutgoingMailOptions& options)
{
    // The status works as a progress mark: it holds the failure text of the current stage from the
    // start and is cleared only at the very end. Callers must go by an empty status and not by the
    // message being set, since a mail without recipients returns both a message and a status.
    PreparedMail out;
    TMailFile& rec = out.sentRecord;
    rec.Attachments.clear();
    out.status = SendStatusText(options.messageTexts, 39);

    const QByteArray htmlText = in.html ? AppendSentBySignatureHtml(in.htmlLines, options.sentBySignature)
                                        : in.htmlLines.join("\r\n");
    const QByteArray plainText = AppendSentBySignature(in.plainLines, options.sentBySignature);

    out.status = SendStatusText(options.messageTexts, 40);
    QStringList paths = SplitAttachmentPaths(in.attachments);
    QString error;
    // Zipping comes before the body is built, because BuildMimeMessage reads the files from paths
    // as ZipAttachments leaves it.
    if (in.zip && !paths.isEmpty()) {
        const QString zipName = NewAttachmentZipName(options.dataFolder);
        const ZipResult zipped = ZipAttachments(zipName, paths, options.doNotZip);
        if (!zipped) {
            out.status = SendStatusText(options.messageTexts, 41) + QStringLiteral(" (") + zipped.error
                + QLatin1Char(')');
            return out;
        }
    }

    const QString subject = QString::fromUtf8(CleanHeaderValue(in.subject));
    const QString plain = QString::fromUtf8(plainText);
    // One truthful charset for the message: ISO-8859-15 only when subject and text fit.
    const int charset = EffectiveCharset(in.charset, {plain, subject}) == "UTF-8" ? 1 : 0;
    out.message = BuildMimeMessage(plain, QString::fromUtf8(htmlText), charset, rec, in.html,
                                   in.relatedFiles, paths, &error);
    if (!out.message) {
        out.status = SendStatusText(options.messageTexts, 41) + QStringLiteral(" (") + error
            + QLatin1Char(')');
        return out;
    }
    OutgoingMessage& m = *out.message;
    GMimeMessage* msg = static_cast<GMimeMessage*>(m.handle());

    if (!in.references.isEmpty())
        m.setHeader("References", in.references);
    // X-Priority counts the other way from the level: level 5 gives priority 0 and the header
    // value 1, the most urgent. The middle level writes no header.
    const int priority = LevelToMessagePriority(in.priorityLevel);
    if (priority != 2)
        m.setHeader("X-Priority", QByteArray::number(priority + 1));

    m.bcc = SplitAddressList(in.bcc);
    m.cc = SplitAddressList(in.cc);
    // Called before addMailboxes, which cuts the entries down to bare addresses, so the collector
    // still sees the names.
    if (options.collectAddresses)
        options.collectAddresses(m.bcc + m.cc);
    // An entry given as "Name<addr>" (its blanks dropped) goes to the header as a mailbox and to
    // the envelope as the bare address.
    auto bare = [](const QByteArray& a) {
        const qsizetype lt = a.indexOf('<');
        const qsizetype gt = a.indexOf('>', lt + 1);
        // For "Name<box@host>" lt is 4 and gt 13, so eight characters from position 5 are taken:
        // "box@host". Without a closing bracket the rest of the entry is used, and without an
        // opening one the entry stays as it is.
        return lt >= 0 ? (gt > lt ? a.mid(lt + 1, gt - lt - 1) : a.mid(lt + 1)) : a;
    };
    auto addMailboxes = [&](QList<QByteArray>& list, GMimeAddressType type) {
        for (QByteArray& a : list) {
            const qsizetype lt = a.indexOf('<');
            // The name is cut off before the entry is overwritten with the bare address. An entry
            // that starts with "<" has no name.
            const QByteArray name = lt > 0 ? a.left(lt) : QByteArray();
            a = bare(a);
            g_mime_message_add_mailbox(msg, type, name.isEmpty() ? nullptr : name.constData(), a.constData());
        }
    };
    addMailboxes(m.cc, GMIME_ADDRESS_TYPE_CC);
    // The Bcc header is kept for the stored copy only (toBytes hides it).
    addMailboxes(m.bcc, GMIME_ADDRESS_TYPE_BCC);

    AddressOutgoingMessage(m, in.subject, in.to, in.account);
    // Set by AddressOutgoingMessage just above, so the confirmation header must not be moved
    // before that call.
    const QByteArray fromAddr = m.envelopeFrom;
    if (in.readingConfirmation)
        m.setHeader("Disposition-Notification-To", fromAddr);

    // Looks at the parsed lists and not at the input text, so a To field whose entries could not
    // be read counts as empty.
    if (m.to.isEmpty() && m.cc.isEmpty() && m.bcc.isEmpty()) {
        out.status += QStringLiteral(" (no recipient)");
        return out;
    }

    // Filled only once nothing can fail any more. FullEnd and Attachments were already set while
    // the file parts were built.
    rec.Subject = RemoveLineBreaks(in.subject);
    rec.ToAddress = RemoveLineBreaks(in.to);
    rec.MailDate = NowDayNumber();
    rec.FromAddress = RemoveLineBreaks(in.account.MailAddress);
    rec.Account = RemoveLineBreaks(in.account.AccountName);
    rec.MailId = NewSentMailId();
    rec.IsHtml = in.html;
    rec.Priority = in.priorityLevel;
    rec.ReservedByte = 0;
    rec.ReservedFlag = false;
    // The raw fields are joined, Cc first, so an empty Bcc leaves a trailing "; " and two empty
    // fields leave just that separator.
    rec.OtherRecipients = RemoveLineBreaks(in.cc + "; " + in.bcc);
    rec.Charset = m.charset;
    out.status.clear();
    return out;
}

}  // namespace vexo
