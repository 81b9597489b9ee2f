// GMime (through GLib) comes first: GLib headers use the word "signals", a macro of Qt.
#include "core/mime/gmime_handles.h"

#include "core/mime/mail_model.h"

#include "core/base/text_routines.h"
#include "core/mime/mime_message.h"
#include "core/mime/mime_source.h"

#include <QFile>

#include <vector>

namespace vexo {

namespace {

// Fills a part record of a leaf or container and applies the attachment rule.
MailPart Describe(GMimeObject* obj, int depth)
{
    MailPart p;
    p.depth = depth;
    ContentTypeInfo type = ContentTypeOf(obj);
    p.contentType = std::move(type.mimeType);
    p.charset = LowerAscii(type.charset);
    // A part without a disposition makes GMime return null, which FromC turns into an empty array,
    // the value that stands for none.
    p.disposition = LowerAscii(FromC(g_mime_object_get_disposition(obj)));
    p.fileName = PartFileName(obj);
    if (const char* id = g_mime_object_get_header(obj, "Content-Id"))
        p.contentId = QByteArray(id).trimmed();
    // The rule compares bytes exactly, so type and disposition must be in lower case by now. A
    // text/css part with a content id comes out as an attachment, the same part without id or file
    // name as text, and a container never as an attachment.
    p.isAttachment = IsAttachmentPart(p.contentType, p.disposition, p.fileName, p.contentId,
                                      GMIME_IS_MULTIPART(obj));
    return p;
}

// Writes the content of a leaf (transfer-decoded) or of an attached message (its source).
bool WriteContent(GMimeObject* obj, GMimeStream* out)
{
    // A GMimeMessagePart is not a GMimePart, so an attached message fails this test and is handled
    // further down.
    if (GMIME_IS_PART(obj)) {
        GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(obj));
        if (!content)
            return true;
        return g_mime_data_wrapper_write_to_stream(content, out) >= 0;
    }
    if (GMIME_IS_MESSAGE_PART(obj)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(obj));
        if (!inner)
            return true;
        // Headers are written with CR LF, as the rest of a stored mail.
        GMimeFormatOptions* options = g_mime_format_options_new();
        g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
        const bool ok = g_mime_object_write_to_stream(GMIME_OBJECT(inner), options, out) >= 0;
        g_mime_format_options_free(options);
        return ok;
    }
    return true;
}

// Gathers the content through a memory stream. Containers give an empty array, as their children
// are listed as parts of their own.
QByteArray ContentBytes(GMimeObject* obj)
{
    if (GMIME_IS_MULTIPART(obj))
        return QByteArray();
    GMimeStream* mem = g_mime_stream_mem_new();
    WriteContent(obj, mem);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
    // The stream owns the array, so the bytes are copied out before the stream is released.
    QByteArray out(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len));
    g_object_unref(mem);
    return out;
}

}  // namespace

struct MailModel::Impl {
    GMimeMessage* message = nullptr;
    std::vector<GMimeObject*> objects;  // parallel to parts_, owned by the message

    // Drops the one reference the model holds. The pointers in objects are borrowed and die with
    // the message, so they are not released one by one.
    ~Impl()
    {
        if (message)
            g_object_unref(message);
    }
};

MailModel::MailModel() : d(std::make_unique<Impl>()) {}
// Defined here because unique_ptr can destroy Impl only where the type is complete.
MailModel::~MailModel() = default;

std::unique_ptr<MailModel> MailModel::parse(const QByteArray& source)
{
    EnsureGMime();
    GMimeMessage* message = nullptr;
    if (!source.isEmpty()) {
        const PreparedSource prepared = PrepareMessageSource(source);
        const QByteArray& bytes = prepared.bytes;
        GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size()));
        GMimeParser* parser = g_mime_parser_new_with_stream(stream);
        // The parser holds its own reference to the stream, so ours can go at once.
        g_object_unref(stream);
        message = g_mime_parser_construct_message(parser, nullptr);
        g_object_unref(parser);
    }
    // build takes over the message's reference and accepts null, which gives a text/plain model
    // without parts.
    std::unique_ptr<MailModel> m = build(message);
    // Nothing that reads as a message: its bytes are the text of one.
    if (!message && !source.isEmpty())
        m->body_ = source;
    return m;
}

std::unique_ptr<MailModel> MailModel::fromMessage(const MimeMessage& message)
{
    EnsureGMime();
    auto* handle = static_cast<GMimeMessage*>(message.handle());
    // The destructor of Impl drops one reference, so the model takes its own here and leaves the
    // wrapper's untouched.
    if (handle)
        g_object_ref(handle);
    return build(handle);
}

std::unique_ptr<MailModel> MailModel::build(void* handle)
{
    std::unique_ptr<MailModel> m(new MailModel());
    m->contentType_ = "text/plain";
    // Stored before the first return, so that the reference is released on each path.
    m->d->message = static_cast<GMimeMessage*>(handle);
    if (!m->d->message)
        return m;

    GMimeObject* root = g_mime_message_get_mime_part(m->d->message);
    if (!root)
        return m;
    ContentTypeInfo type = ContentTypeOf(root);
    m->contentType_ = std::move(type.mimeType);
    m->charset_ = LowerAscii(type.charset);

    // A lone text/html part becomes the body and leaves the part list empty; a lone
    // application/pdf becomes part 0 and leaves the body empty.
    if (!GMIME_IS_MULTIPART(root)) {
        const MailPart only = Describe(root, 1);
        if (only.isAttachment) {
            m->parts_.append(only);
            m->d->objects.push_back(root);
        } else {
            m->body_ = ContentBytes(root);
        }
        return m;
    }

    // Walk the tree in document order with an explicit stack, so that deep nesting costs no
    // recursion.
    struct Pending { GMimeMultipart* container; int next; int depth; };
    // For mixed(alternative(plain, html), pdf) the list becomes alternative at depth 1, plain and
    // html at depth 2, pdf at depth 1.
    std::vector<Pending> stack;
    stack.push_back({GMIME_MULTIPART(root), 0, 1});
    while (!stack.empty()) {
        Pending& top = stack.back();
        if (top.next >= g_mime_multipart_get_count(top.container)) {
            stack.pop_back();
            continue;
        }
        // The index moves on before the child is entered, so the walk resumes at the next sibling,
        // and a null child cannot stall the loop.
        GMimeObject* child = g_mime_multipart_get_part(top.container, top.next++);
        // Copied because top refers into the vector, whose elements the push below may move.
        const int depth = top.depth;
        if (!child)
            continue;
        // Both lists grow together; an index into parts_ must find its object at the same place.
        m->parts_.append(Describe(child, depth));
        m->d->objects.push_back(child);
        if (GMIME_IS_MULTIPART(child))
            stack.push_back({GMIME_MULTIPART(child), 0, depth + 1});
    }
    return m;
}

QByteArray MailModel::partContent(int index) const
{
    // A message whose text went into the body has no objects, so even index 0 gives an empty array
    // here.
    if (index < 0 || size_t(index) >= d->objects.size())
        return QByteArray();
    return ContentBytes(d->objects[size_t(index)]);
}

bool MailModel::savePartToStream(int index, QIODevice& out) const
{
    if (index < 0 || size_t(index) >= d->objects.size())
        return false;
    const QByteArray data = ContentBytes(d->objects[size_t(index)]);
    // A short or failed write counts as failure. The device must already be open for writing and
    // stays open.
    return out.write(data) == data.size();
}

bool MailModel::savePartToFile(int index, const QString& path) const
{
    // Checked before the file is opened, so a bad index neither creates a file nor empties an
    // existing one.
    if (index < 0 || size_t(index) >= d->objects.size())
        return false;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray data = ContentBytes(d->objects[size_t(index)]);
    const bool ok = f.write(data) == data.size();
    f.close();
    if (!ok)
        f.remove();
    // QFile buffers its writes, so a full count alone does not prove success; a flush that fails
    // during close shows up only in error().
    return ok && f.error() == QFile::NoError;
}

}  // namespace vexo
