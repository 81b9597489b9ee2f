#pragma once
// A "mailto:" link split into the recipient, the subject and the body of a new mail.

#include <QByteArray>
#include <QString>

namespace vexo {

// `TMailHead`: the parts of one mailto link, as the link gives them (percent escapes decoded).
struct TMailHead {
    QByteArray to;
    QByteArray subject;
    QByteArray body;
};

// `ParseMailtoUrl`: the whole link percent-decoded, then split. The prefix is the first of
// "mailto: ", "mailto:", "mailto : ", "mailto :" that the text starts with (any case; without one
// every part stays empty). The recipient runs from after the prefix to the first "?", or when
// there is none to the first "body=" (a "&" right before it left out), or to the end. With a
// "body=", the subject runs from after "subject=" to the character before "body=" (which is
// dropped) and the body from after "body=" to the end; without one the subject runs to the end.
// "subject=" and "body=" are found in any case. Nothing else is decoded or trimmed.
TMailHead ParseMailtoUrl(const QByteArray& link);

// The text of a part of a link: UTF-8 when its bytes are valid UTF-8, else ANSI.
QString MailtoText(const QByteArray& part);

// A value from outside made fit for a header: every line break (CR LF, CR, LF) a blank, NUL
// bytes dropped.
QString HeaderLineText(const QString& value);

}  // namespace vexo
