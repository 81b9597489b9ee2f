#pragma once
// The 3-to-4 and 4-to-3 coders used for MIME parts and for SMTP AUTH LOGIN.

#include <QByteArray>

namespace vexo {

// The standard base64 alphabet and fill character.
extern const char kBase64Table[65];
constexpr char kBase64Fill = '=';

// Every 3 bytes become 4 characters of `table`; the last group is padded with `fill`.
QByteArray Encode3to4(const QByteArray& data, const char* table = kBase64Table, char fill = kBase64Fill);

// Groups of 4 characters become 3 bytes. Characters outside the alphabet (line breaks, blanks,
// bytes above 127) are skipped. Without a length (`length` < 0) a fill character in the third
// position of a group ends the data two bytes short, in the fourth one byte short; a fill in the
// first or second position ends the data there. With a length the output is cut to it.
QByteArray Decode4to3(const QByteArray& text, qint64 length = -1, const char* table = kBase64Table,
                      char fill = kBase64Fill);

}  // namespace vexo
