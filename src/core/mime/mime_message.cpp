// GMime (through GLib) must come before Qt, whose "signals" keyword clashes with GLib's headers.
#include "core/mime/gmime_handles.h"

#include "core/mime/mime_message.h"

#include "core/mime/mime_source.h"
#include "core/base/linefile.h"
#include "core/base/text_routines.h"

#include <algorithm>
#include <vector>

namespace vexo {

namespace {

QByteArray StreamBytes(GMimeStream* stream)
{
    GByteArray* arr = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    if (!arr || arr->len == 0)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(arr->data), int(arr->len));
}

QByteArray WriteObject(GMimeObject* obj)
{
    GRef<GMimeStream> stream(g_mime_stream_mem_new());
    GMimeFormatOptions* opts = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(opts, GMIME_NEWLINE_FORMAT_DOS);
    g_mime_object_write_to_stream(obj, opts, stream.get());
    g_mime_format_options_free(opts);
    return StreamBytes(stream.get());
}

// One entry of the flat part list, with what is needed to reach and remove it.
struct FlatPart {
    GMimeObject* object = nullptr;   // borrowed
    GMimeMultipart* parent = nullptr; // borrowed; null for the message's own (single) part
    int indexInParent = -1;
    int depth = 0;
};

void Flatten(GMimeObject* obj, GMimeMultipart* parent, int indexInParent, int depth,
             std::vector<FlatPart>& out)
{
    out.push_back(FlatPart{obj, parent, indexInParent, depth});
    if (GMIME_IS_MULTIPART(obj)) {
        GMimeMultipart* mp = GMIME_MULTIPART(obj);
        const int n = g_mime_multipart_get_count(mp);
        for (int i = 0; i < n; ++i)
            Flatten(g_mime_multipart_get_part(mp, i), mp, i, depth + 1, out);
    }
}

MimePartInfo Describe(const FlatPart& fp, int index)
{
    MimePartInfo info;
    info.index = index;
    info.depth = fp.depth;
    GMimeObject* obj = fp.object;
    ContentTypeInfo type = ContentTypeOf(obj);
    info.contentType = std::move(type.mimeType);
    info.charset = std::move(type.charset);
    info.fileName = PartFileName(obj);
    info.contentId = FromC(g_mime_object_get_content_id(obj));
    info.disposition = FromC(g_mime_object_get_disposition(obj));
    QByteArray cte = FromC(g_mime_object_get_header(obj, "Content-Transfer-Encoding")).trimmed();
    info.transferEncoding = cte;

    info.isAttachment = IsAttachmentPart(info.contentType, info.disposition.toLower(), info.fileName,
                                         info.contentId, GMIME_IS_MULTIPART(obj));
    return info;
}

}  // namespace

bool IsAttachmentPart(const QByteArray& contentType, const QByteArray& disposition,
                      const QString& fileName, const QByteArray& contentId, bool isMultipart)
{
    if (isMultipart)
        return false;
    const bool isText = contentType.startsWith("text/");
    return disposition == "attachment" || !fileName.isEmpty() || !isText
        || (!contentId.isEmpty() && contentType != "text/plain" && contentType != "text/html");
}

struct MimeMessage::Impl {
    GRef<GMimeMessage> message;
    // The stream the message was parsed from (its parts read their contents from it) and how
    // its bytes and the parser's offsets map to the source.
    GRef<GMimeStream> parsed;
    PreparedSource prepared;

    // The bytes the message was parsed from (of a source that reads as no message: the bytes
    // that became its text).
    QByteArray source() const
    {
        GByteArray* arr = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(parsed.get()));
        if (!arr)
            return QByteArray();
        const char* data = reinterpret_cast<const char*>(arr->data);
        if (prepared.edits.isEmpty())
            return QByteArray(data, qsizetype(arr->len));
        return prepared.sourceFrom(data, qsizetype(arr->len));
    }
    // Parts or headers removed: the source no longer describes the message.
    bool structureChanged = false;
    // The parts given a file name since the parse (borrowed, owned by the message).
    std::vector<GMimeObject*> renamed;

    // The flat list: the message's own part is left out when it is a multipart container (its
    // children are the parts); a single-part message lists that one part.
    std::vector<FlatPart> flat() const
    {
        std::vector<FlatPart> all;
        GMimeObject* top = g_mime_message_get_mime_part(message.get());
        if (!top)
            return all;
        if (GMIME_IS_MULTIPART(top)) {
            GMimeMultipart* mp = GMIME_MULTIPART(top);
            const int n = g_mime_multipart_get_count(mp);
            for (int i = 0; i < n; ++i)
                Flatten(g_mime_multipart_get_part(mp, i), mp, i, 1, all);
        } else {
            all.push_back(FlatPart{top, nullptr, -1, 1});
        }
        return all;
    }
};

MimeMessage::MimeMessage() : d(std::make_unique<Impl>()) {}
MimeMessage::~MimeMessage() = default;

std::unique_ptr<MimeMessage> MimeMessage::parse(const QByteArray& source)
{
    EnsureGMime();
    std::unique_ptr<MimeMessage> m(new MimeMessage());
    m->d->prepared = PrepareMessageSource(source);
    const QByteArray& bytes = m->d->prepared.bytes;
    m->d->parsed.reset(g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size())));
    GRef<GMimeParser> parser(g_mime_parser_new_with_stream(m->d->parsed.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    GMimeMessage* msg = g_mime_parser_construct_message(parser.get(), nullptr);
    // The copy is needed for the parse only; the offsets keep their map.
    m->d->prepared.bytes = QByteArray();
    if (!msg) {
        // Nothing that reads as a message: keep the bytes as the text of an empty message.
        msg = g_mime_message_new(TRUE);
        GMimeTextPart* part = g_mime_text_part_new_with_subtype("plain");
        m->d->parsed.reset(g_mime_stream_mem_new_with_buffer(source.constData(), size_t(source.size())));
        m->d->prepared.edits.clear();
        GRef<GMimeDataWrapper> wrapper(
            g_mime_data_wrapper_new_with_stream(m->d->parsed.get(), GMIME_CONTENT_ENCODING_DEFAULT));
        g_mime_part_set_content(GMIME_PART(part), wrapper.get());
        g_mime_message_set_mime_part(msg, GMIME_OBJECT(part));
        g_object_unref(part);
    }
    m->d->message.reset(msg);
    return m;
}

QByteArray MimeMessage::toBytes() const
{
    return WriteObject(GMIME_OBJECT(d->message.get()));
}

QByteArray MimeMessage::rawHeader(const char* name) const
{
    GMimeHeaderList* list = g_mime_object_get_header_list(GMIME_OBJECT(d->message.get()));
    GMimeHeader* h = list ? g_mime_header_list_get_header(list, name) : nullptr;
    if (!h) {
        GMimeObject* top = g_mime_message_get_mime_part(d->message.get());
        GMimeHeaderList* tl = top ? g_mime_object_get_header_list(top) : nullptr;
        h = tl ? g_mime_header_list_get_header(tl, name) : nullptr;
    }
    if (!h)
        return QByteArray();
    return FromC(g_mime_header_get_raw_value(h)).trimmed();
}

QByteArray MimeMessage::contentType() const
{
    GMimeObject* top = g_mime_message_get_mime_part(d->message.get());
    return top ? ContentTypeOf(top).mimeType : QByteArrayLiteral("text/plain");
}

QByteArray MimeMessage::charset() const
{
    GMimeObject* top = g_mime_message_get_mime_part(d->message.get());
    return top ? ContentTypeOf(top).charset : QByteArray();
}

QList<MimePartInfo> MimeMessage::parts() const
{
    QList<MimePartInfo> out;
    const std::vector<FlatPart> all = d->flat();
    for (size_t i = 0; i < all.size(); ++i)
        out.append(Describe(all[i], int(i)));
    return out;
}

QByteArray MimeMessage::partContent(int index) const
{
    const std::vector<FlatPart> all = d->flat();
    if (index < 0 || size_t(index) >= all.size())
        return QByteArray();
    GMimeObject* obj = all[size_t(index)].object;
    if (GMIME_IS_PART(obj)) {
        GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(obj));
        if (!content)
            return QByteArray();
        GRef<GMimeStream> stream(g_mime_stream_mem_new());
        g_mime_data_wrapper_write_to_stream(content, stream.get());
        return StreamBytes(stream.get());
    }
    if (GMIME_IS_MESSAGE_PART(obj)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(obj));
        return inner ? WriteObject(GMIME_OBJECT(inner)) : QByteArray();
    }
    return QByteArray();
}

bool MimeMessage::setPartFileName(int index, const QString& fileName)
{
    const std::vector<FlatPart> all = d->flat();
    if (index < 0 || size_t(index) >= all.size() || GMIME_IS_MULTIPART(all[size_t(index)].object))
        return false;
    GMimeObject* obj = all[size_t(index)].object;
    const QByteArray name = fileName.toUtf8();
    // The name goes where the part's headers already carry one: the type's "name" and the
    // disposition's "filename". No header is added that the part did not have, except a type
    // for a part that has neither.
    GMimeHeaderList* headers = g_mime_object_get_header_list(obj);
    const bool hasType = headers && g_mime_header_list_contains(headers, "Content-Type");
    const bool hasDisposition = headers && g_mime_header_list_contains(headers, "Content-Disposition");
    if (hasType && HasUnreadableContentType(obj)) {
        // A type that does not read as one is written as what it is read as, with its charset.
        const QByteArray charset = ContentTypeOf(obj).charset;
        GRef<GMimeContentType> plain(g_mime_content_type_new("text", "plain"));
        if (!charset.isEmpty())
            g_mime_content_type_set_parameter(plain.get(), "charset", charset.constData());
        g_mime_object_set_content_type(obj, plain.get());
    }
    if (hasType || !hasDisposition)
        g_mime_object_set_content_type_parameter(obj, "name", name.constData());
    if (hasDisposition)
        g_mime_object_set_content_disposition_parameter(obj, "filename", name.constData());
    if (std::find(d->renamed.begin(), d->renamed.end(), obj) == d->renamed.end())
        d->renamed.push_back(obj);
    return true;
}

namespace {

// One replacement of source bytes.
struct ByteEdit {
    qsizetype pos = 0;
    qsizetype length = 0;
    QByteArray text;
};

// The start of the header field `name` at or after `from`, looked for line by line until the end
// of the header block; -1 when it is not there. (A parser offset may point at the line before the
// field, where a line that is no header line came first.)
qsizetype FindField(const QByteArray& s, qsizetype from, const QByteArray& name)
{
    qsizetype pos = from;
    while (pos >= 0 && pos < s.size()) {
        const qsizetype nl = s.indexOf('\n', pos);
        const qsizetype end = nl < 0 ? s.size() : nl;
        const qsizetype length = end > pos && s.at(end - 1) == '\r' ? end - pos - 1 : end - pos;
        if (length == 0)
            return -1;
        if (length > name.size() && qstrnicmp(s.constData() + pos, name.constData(), name.size()) == 0
            && IsHeaderFieldLine(s.constData() + pos, length)) {
            qsizetype i = pos + name.size();
            while (i < end && (s.at(i) == ' ' || s.at(i) == '\t'))
                ++i;
            if (i < end && s.at(i) == ':')
                return pos;
        }
        if (nl < 0)
            return -1;
        pos = nl + 1;
    }
    return -1;
}

}  // namespace

QByteArray MimeMessage::sourceWithPartNames() const
{
    if (d->structureChanged)
        return toBytes();
    const QByteArray src = d->source();
    if (d->renamed.empty())
        return src;
    std::vector<ByteEdit> edits;
    for (GMimeObject* obj : d->renamed) {
        GMimeHeaderList* headers = g_mime_object_get_header_list(obj);
        bool any = false;
        for (const char* field : {"Content-Type", "Content-Disposition"}) {
            GMimeHeader* h = headers ? g_mime_header_list_get_header(headers, field) : nullptr;
            if (!h)
                continue;
            const qint64 offset = d->prepared.toSource(g_mime_header_get_offset(h));
            const qsizetype start = offset < 0 ? -1 : FindField(src, qsizetype(offset), QByteArray(field));
            if (start < 0)
                return toBytes();
            const qsizetype end = HeaderFieldEnd(src, start);
            // The new value ends its lines as the field it replaces did.
            const QByteArray written = src.mid(start, end - start);
            const QByteArray eol = written.endsWith("\r\n") ? QByteArray("\r\n")
                : written.endsWith('\n')                    ? QByteArray("\n")
                                                              : QByteArray();
            QByteArray value = FromC(g_mime_header_get_raw_value(h));
            value.replace("\r\n", "\n");
            while (value.endsWith('\n'))
                value.chop(1);
            value.replace("\n", eol.isEmpty() ? QByteArray("\r\n") : eol);
            edits.push_back({start, end - start, FromC(g_mime_header_get_raw_name(h)) + ':' + value + eol});
            any = true;
        }
        if (!any)
            return toBytes();
    }
    std::sort(edits.begin(), edits.end(), [](const ByteEdit& a, const ByteEdit& b) { return a.pos < b.pos; });
    QByteArray out;
    out.reserve(src.size() + 256);
    qsizetype from = 0;
    for (const ByteEdit& e : edits) {
        if (e.pos < from)
            return toBytes();  // two parts claim one field: the parse and the bytes disagree
        out.append(src.constData() + from, e.pos - from);
        out.append(e.text);
        from = e.pos + e.length;
    }
    out.append(src.constData() + from, src.size() - from);
    return out;
}

bool MimeMessage::removePart(int index)
{
    const std::vector<FlatPart> all = d->flat();
    if (index < 0 || size_t(index) >= all.size())
        return false;
    const FlatPart& fp = all[size_t(index)];
    if (!fp.parent) {
        d->structureChanged = true;
        d->renamed.clear();
        // The message's only part: an empty text part takes its place.
        GMimeTextPart* empty = g_mime_text_part_new_with_subtype("plain");
        g_mime_message_set_mime_part(d->message.get(), GMIME_OBJECT(empty));
        g_object_unref(empty);
        return true;
    }
    d->structureChanged = true;
    d->renamed.clear();
    GMimeObject* removed = g_mime_multipart_remove_at(fp.parent, fp.indexInParent);
    if (!removed)
        return false;
    g_object_unref(removed);
    return true;
}

void MimeMessage::clearHeaderFields()
{
    d->structureChanged = true;
    GMimeMessage* msg = d->message.get();
    // Every header of the message itself: addresses, subject, date, priority, receipt request,
    // organization, references, newsgroups and all other (raw and extra) fields.
    static const char* const kNamed[] = {"To", "Cc", "Bcc", "From", "Reply-To", "Sender", "Subject",
                                         "Date", "X-Priority", "Importance", "Priority",
                                         "X-MSMail-Priority", "Disposition-Notification-To",
                                         "Return-Receipt-To", "Organization", "References",
                                         "In-Reply-To", "Newsgroups", "Message-ID"};
    for (const char* name : kNamed)
        while (g_mime_object_remove_header(GMIME_OBJECT(msg), name)) {
        }
    GMimeHeaderList* list = g_mime_object_get_header_list(GMIME_OBJECT(msg));
    // Remaining headers, except the Content-* fields that describe the body's structure and
    // MIME-Version: without them the body could not be read again.
    for (int i = list ? g_mime_header_list_get_count(list) - 1 : -1; i >= 0; --i) {
        GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
        const QByteArray name = FromC(g_mime_header_get_name(h)).toLower();
        if (name.startsWith("content-") || name == "mime-version")
            continue;
        g_mime_header_list_remove_at(list, i);
    }
    GMimeObject* top = g_mime_message_get_mime_part(msg);
    if (top && GMIME_IS_MULTIPART(top)) {
        // The body's container gets a fresh boundary and loses its disposition and charset.
        g_mime_object_remove_header(top, "Content-Disposition");
        g_mime_object_remove_header(top, "Content-Transfer-Encoding");
        g_mime_multipart_set_boundary(GMIME_MULTIPART(top), nullptr);
    }
}

namespace {

// The bare addresses of an address list, lower-cased, groups flattened, in list order.
void CollectMailboxes(InternetAddressList* list, QList<QByteArray>& out)
{
    if (!list)
        return;
    const int n = internet_address_list_length(list);
    for (int i = 0; i < n; ++i) {
        InternetAddress* a = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
            const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
            if (addr && *addr)
                out.append(LowerAscii(RemoveLineBreaks(QByteArray(addr))));
        } else if (INTERNET_ADDRESS_IS_GROUP(a)) {
            CollectMailboxes(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), out);
        }
    }
}

}  // namespace

QList<QByteArray> MimeMessage::toAddresses() const
{
    QList<QByteArray> out;
    CollectMailboxes(g_mime_message_get_addresses(d->message.get(), GMIME_ADDRESS_TYPE_TO), out);
    return out;
}

void* MimeMessage::handle() const
{
    return d->message.get();
}

}  // namespace vexo
