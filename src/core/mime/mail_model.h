#pragma once
// A received or stored mail as the reading side of the program sees it: the message's own content
// type, charset and body, and one ordered flat list of parts, each a text part or an attachment
// part. Built over GMime; malformed input gives what can be read, never an error.
//
// How the tree of a MIME message becomes the flat list:
// - The parts are listed in document order. The message's top container itself is not listed;
//   every container nested inside it (multipart/alternative, multipart/related, ...) is listed as
//   a text part of its own type with an empty body, followed by its own parts.
// - A part is an attachment part when its disposition is "attachment", when it names a file
//   (filename or name parameter), or when it is neither text nor multipart (pictures, documents,
//   attached messages). A text part other than text/plain and text/html that carries a content
//   id (a style sheet the HTML refers to) is an attachment part too. Every other part is a text
//   part.
// - An attached message (message/rfc822) is one attachment part; its inside is not listed.
// - The body of the message (the text outside the parts) is the content of a single-part message
//   that is not itself an attachment; a multipart message has an empty body (its preamble is not
//   mail text). A single-part message that is an attachment by the rule above is listed as one
//   attachment part.
// Content types, charsets and dispositions are lower-cased.

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <memory>

namespace vexo {

class MimeMessage;

struct MailPart {
    bool isAttachment = false;
    QByteArray contentType;  // "text/plain", "image/png", ... (lower case, without parameters)
    QByteArray charset;      // the charset parameter (lower case), empty when none
    QString fileName;        // the file name the part gives (decoded), empty when none
    QByteArray contentId;    // the Content-ID header value as written, e.g. "<img1@x>"
    QByteArray disposition;  // "attachment", "inline" (lower case), empty when none
    int depth = 0;           // nesting depth below the message (1 = a direct part)
};

class MailModel {
public:
    ~MailModel();
    MailModel(const MailModel&) = delete;
    MailModel& operator=(const MailModel&) = delete;

    // Parses the bytes of a message. Never fails: unreadable input gives a model without parts
    // and with an empty body.
    static std::unique_ptr<MailModel> parse(const QByteArray& source);
    // The model of a message already parsed by the MIME wrapper (shares its parse; the model
    // keeps its own reference, so the wrapper may go first). A part removed from the wrapper
    // afterwards must not be read through the model.
    static std::unique_ptr<MailModel> fromMessage(const MimeMessage& message);

    // The message's own content type (lower case, without parameters; "text/plain" when none is
    // given) and charset parameter (lower case).
    QByteArray contentType() const { return contentType_; }
    QByteArray charset() const { return charset_; }
    // The message body, transfer-decoded (see above).
    QByteArray body() const { return body_; }

    const QList<MailPart>& parts() const { return parts_; }
    // The transfer-decoded content of a part (empty for a container); an attached message gives
    // its full source.
    QByteArray partContent(int index) const;
    // Writes the part's content into the stream / a new file (replacing one of that name).
    bool savePartToStream(int index, QIODevice& out) const;
    bool savePartToFile(int index, const QString& path) const;

private:
    MailModel();
    static std::unique_ptr<MailModel> build(void* gmimeMessage);
    struct Impl;
    std::unique_ptr<Impl> d;
    QByteArray contentType_;
    QByteArray charset_;
    QByteArray body_;
    QList<MailPart> parts_;
};

}  // namespace vexo
