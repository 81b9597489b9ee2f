#pragma once
// A parsed MIME message over GMime, seen as the rest of the program reads mail: a message with
// its headers and an ordered flat list of parts. Text parts and attachment parts are told apart
// by one rule (see MimePartInfo::isAttachment).

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

namespace vexo {

struct MimePartInfo {
    int index = -1;              // position in the flat part list
    QByteArray contentType;      // "text/plain", "multipart/alternative", ... (lower case)
    QByteArray charset;          // the part's charset parameter, as given
    QString fileName;            // the part's file name (filename or name parameter), decoded
    QByteArray contentId;        // without the angle brackets
    QByteArray disposition;      // "attachment", "inline", ... as given (empty when none)
    QByteArray transferEncoding; // as given
    bool isAttachment = false;   // an attachment part rather than a text part
    int depth = 0;               // nesting depth below the message (1 = a direct part)
};

// The one rule that tells an attachment part from a text part: containers are never
// attachments; a leaf is one when its disposition is "attachment", when it names a file, when it
// is not text, or when it is a text part other than plain or HTML that the HTML refers to by a
// content id (a style sheet, say). `contentType` and `disposition` in lower case.
bool IsAttachmentPart(const QByteArray& contentType, const QByteArray& disposition,
                      const QString& fileName, const QByteArray& contentId, bool isMultipart);

class MimeMessage {
public:
    ~MimeMessage();
    MimeMessage(const MimeMessage&) = delete;
    MimeMessage& operator=(const MimeMessage&) = delete;

    // Parses the bytes of a message; never fails on malformed input (what can be read is kept).
    static std::unique_ptr<MimeMessage> parse(const QByteArray& source);

    // The message written back to bytes (as the MIME library writes it).
    QByteArray toBytes() const;
    // The bytes the message was parsed from, with the headers of the parts given a file name
    // since (their Content-Type and Content-Disposition fields) written anew; every other byte
    // stays as it came. When the parts or headers were changed otherwise, or a renamed field
    // cannot be found in the bytes, toBytes().
    QByteArray sourceWithPartNames() const;

    // Header access: the raw (undecoded) value of the first header of that name, or empty.
    QByteArray rawHeader(const char* name) const;
    // The bare addresses of the To header, lower-cased, groups flattened, in header order.
    QList<QByteArray> toAddresses() const;
    // The message's own content type and charset.
    QByteArray contentType() const;
    QByteArray charset() const;

    // The flat list of the message's parts in document order. Containers nested inside the top
    // container (multipart/alternative, multipart/related, ...) appear as text parts of their own
    // type; leaves appear after them.
    QList<MimePartInfo> parts() const;
    // The transfer-decoded content of a leaf part.
    QByteArray partContent(int index) const;

    // Gives the leaf part at that index of the flat list (an attached message too) the file name:
    // the Content-Type's name parameter, and the Content-Disposition's filename parameter when the
    // part has that header; false when there is no such leaf part.
    bool setPartFileName(int index, const QString& fileName);

    // Removes the part at that index of the flat list (the indexes of later parts shift down).
    bool removePart(int index);

    // Clears the header fields that the light copy of a stored mail does without.
    void clearHeaderFields();

    // For the wrapper's own use and extensions: the GMimeMessage*.
    void* handle() const;

private:
    MimeMessage();
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace vexo
