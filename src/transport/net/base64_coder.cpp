/*
 * Converts between bytes and text of 6 bits per character, with the alphabet and fill character
 * passed in. Encoding writes no line breaks; decoding collects characters into groups of four and
 * skips those outside the alphabet. Both handle a last group that is not full.
 */
#include "transport/net/base64_coder.h"

#include <array>
#include <cstring>

namespace vexo {

const char kBase64Table[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

QByteArray Encode3to4(const QByteArray& data, const char* table, char fill)
{
    QByteArray out;
    // The exact output size: 4 bytes give 6 / 3 * 4 = 8 characters.
    out.reserve((data.size() + 2) / 3 * 4);
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    const qsizetype n = data.size();
    qsizetype i = 0;
    for (; i + 2 < n; i += 3) {
        const quint32 v = (quint32(p[i]) << 16) | (quint32(p[i + 1]) << 8) | p[i + 2];
        out.append(table[(v >> 18) & 63]);
        out.append(table[(v >> 12) & 63]);
        out.append(table[(v >> 6) & 63]);
        out.append(table[v & 63]);
    }
    // One or two bytes are left: "a" becomes "YQ==" and "ab" becomes "YWI=".
    if (i < n) {
        quint32 v = quint32(p[i]) << 16;
        if (i + 1 < n)
            v |= quint32(p[i + 1]) << 8;
        out.append(table[(v >> 18) & 63]);
        out.append(table[(v >> 12) & 63]);
        out.append(i + 1 < n ? table[(v >> 6) & 63] : fill);
        out.append(fill);
    }
    return out;
}

QByteArray Decode4to3(const QByteArray& text, qint64 length, const char* table, char fill)
{
    // Decode table for all 256 byte values, so that no input byte indexes outside it.
    std::array<quint8, 256> decode;
    // 255 marks a character without a value; real values end at 63.
    decode.fill(255);
    for (int i = 0; i < 64 && table[i]; ++i)
        decode[static_cast<unsigned char>(table[i])] = static_cast<quint8>(i);

    QByteArray out;
    out.reserve(text.size() / 4 * 3 + 3);
    quint8 group[4];
    int have = 0;
    bool ended = false;
    for (const char ch : text) {
        // Tested before the table lookup, and whatever follows the fill is ignored.
        if (ch == fill) {
            // The fill ends the data: keep the whole bytes of the group so far.
            if (have == 2) {
                out.append(char((group[0] << 2) | (group[1] >> 4)));
            } else if (have == 3) {
                // For "YWI=" the group is 24, 22, 8, which gives 97 and 98, "ab".
                out.append(char((group[0] << 2) | (group[1] >> 4)));
                out.append(char(((group[1] & 15) << 4) | (group[2] >> 2)));
            }
            have = 0;
            ended = true;
            break;
        }
        const quint8 v = decode[static_cast<unsigned char>(ch)];
        if (v == 255)
            continue;
        group[have++] = v;
        if (have == 4) {
            out.append(char((group[0] << 2) | (group[1] >> 4)));
            out.append(char(((group[1] & 15) << 4) | (group[2] >> 2)));
            out.append(char(((group[2] & 3) << 6) | group[3]));
            have = 0;
        }
    }
    // A single leftover character holds only 6 bits, less than a byte, and is dropped.
    if (!ended && have >= 2) {
        // An unpadded tail: the whole bytes it holds.
        out.append(char((group[0] << 2) | (group[1] >> 4)));
        if (have == 3)
            out.append(char(((group[1] & 15) << 4) | (group[2] >> 2)));
    }
    // Cuts only; output shorter than the length is not extended.
    if (length >= 0 && out.size() > length)
        out.truncate(length);
    return out;
}

}  // namespace vexo
