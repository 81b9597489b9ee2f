#pragma once
// The record codec of the mail index (internal to the store): encoding a TMailFile into its 22 + N
// scrambled lines, decoding them back, the key hashes of the lookups, and the parsing of a whole
// index file. Every bound of a record's lines is checked here.

#include "core/base/linefile.h"
#include "core/store/mail_file.h"
#include "core/store/mail_record.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <memory>
#include <vector>

namespace vexo {

using RecordList = std::vector<std::unique_ptr<MailRecord>>;

// DecryptText of `len` bytes into `out` (the same bytes as DecryptText(key, ...)), without
// allocating when `out` has room.
void DecryptInto(const QByteArray& key, const char* src, qsizetype len, QByteArray& out);

// Every text field of the record without NUL, CR and LF, and its date brought to the value its
// stored text reads back as.
void CleanTextFields(TMailFile& mail);
// The same for a lookup key.
MailKey CleanKey(MailKey key);
// The value the stored date text of `d` reads back as.
double NormalizeDate(double d);
// A date to the millisecond (the server-key comparison).
qint64 DateMillis(double d);

// 64-bit FNV-1a over fields, each closed by its length so that field borders count.
struct KeyHasher {
    quint64 h = 1469598103934665603ULL;
    void bytes(const char* p, qsizetype n)
    {
        for (qsizetype i = 0; i < n; ++i) {
            h ^= static_cast<unsigned char>(p[i]);
            h *= 1099511628211ULL;
        }
        quint64 len = quint64(n);
        for (int i = 0; i < 8; ++i) {
            h ^= (len >> (8 * i)) & 0xFF;
            h *= 1099511628211ULL;
        }
    }
    void bytes(const QByteArray& a) { bytes(a.constData(), a.size()); }
    void number(quint64 v) { bytes(reinterpret_cast<const char*>(&v), sizeof v); }
};

quint64 KeyHashOf(const QByteArray& id, double date, const QByteArray& from, const QByteArray& subject,
                  const QByteArray& to);
quint64 ServerHashOf(const QByteArray& account, const QByteArray& from, const QByteArray& serverId, double date);
QByteArray ServerIdOf(const QByteArray& mailId);

struct MailRecordCodec {
    // The unscrambled text of fixed line i (< 22).
    static void fixedLine(const MailRecord& r, const QByteArray& key, int i, QByteArray& out);
    static QByteArray fixedLine(const MailRecord& r, const QByteArray& key, int i);

    // A record from its lines as stored (each without its line break).
    static std::unique_ptr<MailRecord> fromStoredLines(const QList<QByteArrayView>& lines, const QByteArray& key);
    // A record whose lines stand in `blob` (each ended by CR LF) with the given line starts.
    static std::unique_ptr<MailRecord> fromBlob(QByteArray blob, const quint32* starts, int lineCount,
                                                const QByteArray& key);
    // Encodes a record; attachment names reversed (insert) or in list order (rewrites, updates).
    static std::unique_ptr<MailRecord> encode(const TMailFile& m, const QByteArray& key, bool reverseNames);

    // Every field; attachments in file order. False for a damaged record (`out` then holds what
    // could be read).
    static bool decode(const MailRecord& r, const QByteArray& key, TMailFile& out);
    // Lines 0 to 6 and the attachment count.
    static void decodeKeyLines(const MailRecord& r, const QByteArray& key, TMailFile& work);

    static bool keyEquals(const MailRecord& r, const QByteArray& key, const MailKey& k);
    static bool serverEquals(const MailRecord& r, const QByteArray& key, const QByteArray& account,
                             const QByteArray& from, const QByteArray& serverId, qint64 millis);
    // The same mail (the key) stored at the same place (the full copy's start).
    static bool sameMailAndPlace(const MailRecord& a, const MailRecord& b, const QByteArray& key);

    static quint64 seq(const MailRecord& r) { return r.seq_; }
    static void setSeq(MailRecord& r, quint64 s) { r.seq_ = s; }
    static quint64 keyHash(const MailRecord& r) { return r.keyHash_; }
    static quint64 serverHash(const MailRecord& r) { return r.serverHash_; }
    static bool damaged(const MailRecord& r) { return r.damaged_; }

private:
    // Fills the cached numbers and the key hashes from the stored lines.
    static void fillCache(MailRecord& r, const QByteArray& key);
};

// Parses the bytes of an index file: whole records (newest first in the file) and the lines
// after the last whole record. `records` comes back oldest first.
void ParseIndex(const char* data, qsizetype size, const QByteArray& key, RecordList& records, ByteLines& tail);

}  // namespace vexo
