/*
 * Turns a mail between its plain fields and the scrambled CR LF lines of the index, in both
 * directions. ParseIndex cuts a file's bytes into records; encode builds one from fields. Both
 * ways end in fillCache, which unscrambles the fixed lines once and keeps the numbers, the damage
 * flag and the two lookup hashes in the record. Lookups compare hashes first, and keyEquals or
 * serverEquals then confirms a hit against the unscrambled text. For that to work, mails and
 * lookup keys must pass through CleanTextFields and CleanKey before they are encoded, hashed or
 * compared.
 */
#include "core/store/mail_record_codec.h"

#include "core/base/daynumber.h"
#include "core/base/mail_addresses.h"
#include "core/base/scramblers.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

namespace vexo {

namespace {

const QByteArray kCrLf("\r\n");

// ---- Byte helpers --------------------------------------------------------------------------

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Narrows the range from both ends by moving the caller's pointers; a range of blanks only ends
// with b == e, which the parsers treat as no number.
void Trim(const char*& b, const char*& e)
{
    while (b < e && IsSpace(*b))
        ++b;
    while (e > b && IsSpace(e[-1]))
        --e;
}

// The same conversions as ParseDecimal64 / ParseDayNumber, without allocating.
std::optional<qint64> ParseInt(const char* b, const char* e)
{
    Trim(b, e);
    // from_chars takes a minus sign but rejects a plus, so a plus is stepped over here.
    if (b < e && *b == '+')
        ++b;
    if (b == e)
        return std::nullopt;
    qint64 v = 0;
    auto res = std::from_chars(b, e, v, 10);
    // The whole text must be used up: "12" gives 12, while "12x" stops early and an overflowing
    // number reports an error, so both give nothing.
    if (res.ec != std::errc() || res.ptr != e)
        return std::nullopt;
    return v;
}

std::optional<qint32> ParseInt32(const char* b, const char* e)
{
    // Parsed at 64 bits first, so a value such as 3000000000 is refused instead of wrapping to a
    // negative number.
    auto v = ParseInt(b, e);
    if (!v || *v < INT32_MIN || *v > INT32_MAX)
        return std::nullopt;
    return qint32(*v);
}

std::optional<double> ParseFloat(const char* b, const char* e)
{
    Trim(b, e);
    if (b == e)
        return std::nullopt;
    if (*b == '+')
        ++b;
    double v = 0;
    auto res = std::from_chars(b, e, v, std::chars_format::general);
    // from_chars also reads "inf" and "nan"; they are refused because a NaN date would not even
    // equal itself in a lookup.
    if (res.ec != std::errc() || res.ptr != e || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// The date enters the key hash as its raw bits. Dates that compare equal must therefore have equal
// bits, or a lookup would miss the record.
quint64 DateBits(double d)
{
    if (d == 0)
        d = 0;  // -0 and +0 are the same date
    quint64 bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

const QByteArray& BoolText(bool b)
{
    static const QByteArray t("True"), f("False");
    return b ? t : f;
}

// Splits a buffer into lines the way the line files do (CR LF, lone CR, lone LF).
class LineCursor {
public:
    // The cursor keeps pointers into the caller's buffer and copies nothing, so the buffer must
    // outlive it and the ranges it hands out.
    LineCursor(const char* data, qsizetype size) : p_(data), end_(data + size) {}
    bool atEnd() const { return p_ >= end_; }
    const char* pos() const { return p_; }
    void reset(const char* pos) { p_ = pos; }
    // The next line: its bytes [b, e) and whether it was ended by exactly CR LF (or was the last
    // line of a file that ends in CR LF).
    bool next(const char*& b, const char*& e, bool& crlf)
    {
        // An empty line still returns true, with b == e; false means only that the data is used
        // up. Each successful call moves on by at least one byte.
        if (p_ >= end_)
            return false;
        b = p_;
        const char* q = p_;
        while (q < end_ && *q != '\r' && *q != '\n')
            ++q;
        e = q;
        if (q == end_) {
            crlf = false;
            p_ = q;
        } else if (*q == '\r' && q + 1 < end_ && q[1] == '\n') {
            // For "a\r\nb\rc" the calls give a with crlf true, then b and c with crlf false.
            crlf = true;
            p_ = q + 2;
        } else {
            crlf = false;
            p_ = q + 1;
        }
        return true;
    }

private:
    const char* p_;
    const char* end_;
};

}  // namespace

// Undoes the scrambling byte by byte, with the key repeated along the text. Bytes 32 to 127 are
// shifted back within the 95 printable characters; others, such as UTF-8 bytes above 127, pass
// through unchanged. The output has the length of the input.
void DecryptInto(const QByteArray& key, const char* src, qsizetype len, QByteArray& out)
{
    out.resize(len);
    char* dst = out.data();
    if (key.isEmpty()) {
        std::memcpy(dst, src, size_t(len));
        return;
    }
    const unsigned char* k = reinterpret_cast<const unsigned char*>(key.constData());
    const int klen = int(key.size());
    int p = 0;
    for (qsizetype i = 0; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(src[i]);
        if (static_cast<unsigned char>(c - 32) < 96) {
            // The remainder takes the sign of the difference, so it can be negative. Byte 65 with
            // key byte 97 gives -32, then 63 after adding 95, and is written as 63 + 32 = 95, an
            // underscore.
            int v = (int(c) - int(k[p])) % 95;
            if (v < 0)
                v += 95;
            dst[i] = char(v + 32);
        } else {
            dst[i] = char(c);
        }
        // The key moves on for bytes that passed through unchanged too, so the key position
        // depends only on the byte's place in the line.
        if (++p >= klen)
            p = 0;
    }
}

// Day numbers count days, and a day has 86400000 ms: 0.5 becomes 43200000. Rounding to the nearest
// millisecond absorbs the small errors of a floating-point fraction.
qint64 DateMillis(double d)
{
    return qint64(std::llround(d * 86400000.0));
}

QByteArray ServerIdOf(const QByteArray& mailId)
{
    return StripMailIdPrefix(mailId);
}

// The order of the fields is part of the hash. fillCache and any lookup must both go through this
// function, with the date as it reads back from its stored text, since one differing bit changes
// the result.
quint64 KeyHashOf(const QByteArray& id, double date, const QByteArray& from, const QByteArray& subject,
                  const QByteArray& to)
{
    KeyHasher h;
    h.bytes(id);
    h.number(DateBits(date));
    h.bytes(from);
    h.bytes(subject);
    h.bytes(to);
    return h.h;
}

// Expects a server id already reduced by ServerIdOf. The date counts in whole milliseconds here,
// matching the comparison in serverEquals, unlike the exact date of the key hash.
quint64 ServerHashOf(const QByteArray& account, const QByteArray& from, const QByteArray& serverId,
                     double date)
{
    KeyHasher h;
    h.bytes(account);
    h.bytes(from);
    h.bytes(serverId);
    h.number(quint64(DateMillis(date)));
    return h.h;
}

// Formats the date and parses it again, so that a date in memory equals the one a later load will
// produce. A text that does not parse leaves the date as it was.
double NormalizeDate(double d)
{
    return ParseDayNumber(FormatDayNumber(d)).value_or(d);
}

// A line break inside a field would become an extra stored line and shift all lines after it.
// encode does not strip them itself, so this has to run before it.
void CleanTextFields(TMailFile& m)
{
    m.Subject = RemoveLineBreaks(m.Subject);
    m.ToAddress = RemoveLineBreaks(m.ToAddress);
    m.FromAddress = RemoveLineBreaks(m.FromAddress);
    m.Account = RemoveLineBreaks(m.Account);
    m.Folder = RemoveLineBreaks(m.Folder);
    m.MailId = RemoveLineBreaks(m.MailId);
    m.Charset = RemoveLineBreaks(m.Charset);
    m.OtherRecipients = RemoveLineBreaks(m.OtherRecipients);
    for (QByteArray& a : m.Attachments)
        a = RemoveLineBreaks(a);
    m.MailDate = NormalizeDate(m.MailDate);
}

// Must treat its fields just as CleanTextFields treats the mail's, because keyEquals compares them
// byte for byte.
MailKey CleanKey(MailKey k)
{
    k.MailId = RemoveLineBreaks(k.MailId);
    k.FromAddress = RemoveLineBreaks(k.FromAddress);
    k.Subject = RemoveLineBreaks(k.Subject);
    k.ToAddress = RemoveLineBreaks(k.ToAddress);
    k.MailDate = NormalizeDate(k.MailDate);
    return k;
}

// ---- MailRecord ----------------------------------------------------------------------------

QByteArray MailRecord::storedLine(int i) const
{
    if (i < 0 || i >= lineCount_)
        return QByteArray();
    if (i < kMailHeadFixedLines)
        return stored_.mid(lineStart_[i], qsizetype(lineStart_[i + 1]) - lineStart_[i] - 2);
    qsizetype pos = lineStart_[kMailHeadFixedLines];
    for (int k = kMailHeadFixedLines; k < i; ++k)
        pos = stored_.indexOf('\r', pos) + 2;
    const qsizetype end = stored_.indexOf('\r', pos);
    return stored_.mid(pos, end - pos);
}

// ---- The codec -----------------------------------------------------------------------------

void MailRecordCodec::fixedLine(const MailRecord& r, const QByteArray& key, int i, QByteArray& out)
{
    const char* p = r.stored_.constData() + r.lineStart_[i];
    DecryptInto(key, p, qsizetype(r.lineStart_[i + 1]) - r.lineStart_[i] - 2, out);
}

QByteArray MailRecordCodec::fixedLine(const MailRecord& r, const QByteArray& key, int i)
{
    QByteArray out;
    fixedLine(r, key, i, out);
    return out;
}

// Must run once stored_, lineStart_ and lineCount_ are set, as it reads all three. A failed number
// does not stop it: the remaining lines are still read and the record is kept, marked as damaged.
void MailRecordCodec::fillCache(MailRecord& r, const QByteArray& key)
{
    // The buffers live on per thread, so loading a long index reuses their memory instead of
    // allocating 22 strings for each record.
    thread_local QByteArray t[kMailHeadFixedLines];
    for (int i = 0; i < kMailHeadFixedLines; ++i)
        fixedLine(r, key, i, t[i]);
    bool bad = false;
    auto i64 = [&](int i) {
        auto v = ParseInt(t[i].constBegin(), t[i].constEnd());
        if (!v)
            bad = true;
        return v.value_or(0);
    };
    auto i32 = [&](int i) {
        auto v = ParseInt32(t[i].constBegin(), t[i].constEnd());
        if (!v)
            bad = true;
        return v.value_or(0);
    };
    // Text that is no number damages the record, while a number out of range merely gives date 0.
    auto d = ParseFloat(t[2].constBegin(), t[2].constEnd());
    if (!d)
        bad = true;
    // A number outside the range of dates is the unknown date; the record stays readable.
    r.date_ = d && IsDayNumberInRange(*d) ? *d : 0;
    (void)i32(7);
    r.fullEnd_ = i64(8);
    r.fullStart_ = i64(9);
    r.fullRemainder_ = i32(10);
    r.fullChunks_ = i64(11);
    // Only the exact text "True" counts as true; anything else reads as false and does not mark
    // the record as damaged.
    r.isHtml_ = t[14] == "True";
    r.answered_ = t[15] == "True";
    r.priority_ = i32(17);
    r.lightStart_ = i64(18);
    r.attachmentCount_ = i64(19);
    r.lightChunks_ = i64(20);
    r.lightRemainder_ = i32(21);
    // The stored count must agree with the lines present: a record of 24 lines has to say 2.
    if (r.attachmentCount_ != r.lineCount_ - kMailHeadFixedLines)
        bad = true;
    r.damaged_ = bad;
    // One bad number clears both areas, so nobody works with a mix of read and missing positions.
    // The hashes are still computed, but keyEquals and serverEquals refuse a damaged record.
    if (bad) {
        r.fullEnd_ = r.fullStart_ = r.fullChunks_ = r.lightStart_ = r.lightChunks_ = 0;
        r.fullRemainder_ = r.lightRemainder_ = 0;
    }
    r.keyHash_ = KeyHashOf(t[6], r.date_, t[3], t[0], t[1]);
    r.serverHash_ = ServerHashOf(t[4], t[3], ServerIdOf(t[6]), r.date_);
}

// Needs at least the 22 fixed lines. The bytes are copied and each line gets a fresh CR LF,
// whatever ended it before, because the readers count on exactly two bytes there.
std::unique_ptr<MailRecord> MailRecordCodec::fromStoredLines(const QList<QByteArrayView>& lines,
                                                             const QByteArray& key)
{
    auto r = std::make_unique<MailRecord>();
    qsizetype total = 0;
    for (const auto& l : lines)
        total += l.size() + 2;
    r->stored_.reserve(total);
    for (int i = 0; i < lines.size(); ++i) {
        if (i <= kMailHeadFixedLines)
            r->lineStart_[i] = quint32(r->stored_.size());
        r->stored_.append(lines[i].data(), lines[i].size());
        r->stored_.append(kCrLf);
    }
    // Without attachments the loop stops at index 21, so the end of the last fixed line is set
    // here.
    if (lines.size() == kMailHeadFixedLines)
        r->lineStart_[kMailHeadFixedLines] = quint32(r->stored_.size());
    r->lineCount_ = int(lines.size());
    fillCache(*r, key);
    return r;
}

// Takes the bytes over without looking for line ends. `starts` must hold 23 offsets counted from
// the start of the blob, the last being where the attachments begin.
std::unique_ptr<MailRecord> MailRecordCodec::fromBlob(QByteArray blob, const quint32* starts, int lineCount,
                                                      const QByteArray& key)
{
    auto r = std::make_unique<MailRecord>();
    r->stored_ = std::move(blob);
    std::memcpy(r->lineStart_, starts, sizeof r->lineStart_);
    r->lineCount_ = lineCount;
    fillCache(*r, key);
    return r;
}

std::unique_ptr<MailRecord> MailRecordCodec::encode(const TMailFile& m, const QByteArray& key, bool reverseNames)
{
    auto scramble = [&](const QByteArray& text) { return key.isEmpty() ? text : EncryptText(key, text); };
    QByteArray fixed[kMailHeadFixedLines] = {
        m.Subject,
        m.ToAddress,
        FormatDayNumber(m.MailDate),
        m.FromAddress,
        m.Account,
        m.Folder,
        m.MailId,
        QByteArray::number(int(m.ReservedByte)),
        QByteArray::number(m.FullEnd),
        QByteArray::number(m.FullStart),
        QByteArray::number(m.FullRemainder),
        QByteArray::number(m.FullChunks),
        m.Charset,
        BoolText(m.ReservedFlag),
        BoolText(m.IsHtml),
        BoolText(m.Answered),
        m.OtherRecipients,
        QByteArray::number(m.Priority),
        QByteArray::number(m.LightStart),
        QByteArray::number(qint64(m.Attachments.size())),
        QByteArray::number(m.LightChunks),
        QByteArray::number(m.LightRemainder),
    };
    auto r = std::make_unique<MailRecord>();
    qsizetype total = 0;
    for (const auto& f : fixed)
        total += f.size() + 2;
    for (const auto& a : m.Attachments)
        total += a.size() + 2;
    r->stored_.reserve(total);
    for (int i = 0; i < kMailHeadFixedLines; ++i) {
        r->lineStart_[i] = quint32(r->stored_.size());
        r->stored_.append(scramble(fixed[i]));
        r->stored_.append(kCrLf);
    }
    r->lineStart_[kMailHeadFixedLines] = quint32(r->stored_.size());
    const int n = int(m.Attachments.size());
    for (int k = 0; k < n; ++k) {
        // With reverseNames, the names a, b, c are stored as c, b, a, and decode returns them in
        // that stored order.
        r->stored_.append(scramble(m.Attachments[reverseNames ? n - 1 - k : k]));
        r->stored_.append(kCrLf);
    }
    r->lineCount_ = kMailHeadFixedLines + n;
    // The cache is read back from the lines just written, so a new record carries the same numbers
    // and hashes as it would after a reload.
    fillCache(*r, key);
    return r;
}

bool MailRecordCodec::decode(const MailRecord& r, const QByteArray& key, TMailFile& out)
{
    QByteArray t[kMailHeadFixedLines];
    for (int i = 0; i < kMailHeadFixedLines; ++i)
        fixedLine(r, key, i, t[i]);
    TMailFile m;
    m.Subject = t[0];
    m.ToAddress = t[1];
    m.MailDate = r.date_;
    m.FromAddress = t[3];
    m.Account = t[4];
    m.Folder = t[5];
    m.MailId = t[6];
    // The cache does not keep this number, so it is parsed again; unreadable text gives 0.
    auto reserved = ParseInt32(t[7].constBegin(), t[7].constEnd());
    m.ReservedByte = quint8(reserved.value_or(0));
    m.FullEnd = r.fullEnd_;
    m.FullStart = r.fullStart_;
    m.FullRemainder = r.fullRemainder_;
    m.FullChunks = r.fullChunks_;
    m.Charset = t[12];
    m.ReservedFlag = t[13] == "True";
    m.IsHtml = r.isHtml_;
    m.Answered = r.answered_;
    m.OtherRecipients = t[16];
    m.Priority = r.priority_;
    m.LightStart = r.lightStart_;
    m.AttachmentCount = r.lineCount_ - kMailHeadFixedLines;
    m.LightChunks = r.lightChunks_;
    m.LightRemainder = r.lightRemainder_;
    const char* data = r.stored_.constData();
    qsizetype pos = r.lineStart_[kMailHeadFixedLines];
    QByteArray name;
    for (int k = kMailHeadFixedLines; k < r.lineCount_; ++k) {
        qsizetype end = r.stored_.indexOf('\r', pos);
        if (end < 0)
            break;
        // One buffer serves all names. QByteArray shares its data until written to, so the next
        // round detaches and leaves the names already in the list alone.
        DecryptInto(key, data + pos, end - pos, name);
        m.Attachments.append(name);
        pos = end + 2;
    }
    out = std::move(m);
    return !r.damaged_;
}

// Sets only these fields and leaves the rest of `work` as it was, so one object can serve many
// records. It does not report damage.
void MailRecordCodec::decodeKeyLines(const MailRecord& r, const QByteArray& key, TMailFile& work)
{
    work.Subject = fixedLine(r, key, 0);
    work.ToAddress = fixedLine(r, key, 1);
    work.MailDate = r.date_;
    work.FromAddress = fixedLine(r, key, 3);
    work.Account = fixedLine(r, key, 4);
    work.Folder = fixedLine(r, key, 5);
    work.MailId = fixedLine(r, key, 6);
    work.AttachmentCount = r.lineCount_ - kMailHeadFixedLines;
}

// The cached date is compared first, and the lines are then unscrambled one at a time, stopping at
// the first difference. The key must have gone through CleanKey.
bool MailRecordCodec::keyEquals(const MailRecord& r, const QByteArray& key, const MailKey& k)
{
    if (r.damaged_ || r.date_ != k.MailDate)
        return false;
    thread_local QByteArray t;
    fixedLine(r, key, 6, t);
    if (t != k.MailId)
        return false;
    fixedLine(r, key, 3, t);
    if (t != k.FromAddress)
        return false;
    fixedLine(r, key, 0, t);
    if (t != k.Subject)
        return false;
    fixedLine(r, key, 1, t);
    return t == k.ToAddress;
}

// `serverId` must come from ServerIdOf and `millis` from DateMillis. Dates less than a millisecond
// apart can match: 0.5 and 0.500000001 days both give 43200000.
bool MailRecordCodec::serverEquals(const MailRecord& r, const QByteArray& key, const QByteArray& account,
                                   const QByteArray& from, const QByteArray& serverId, qint64 millis)
{
    if (r.damaged_ || DateMillis(r.date_) != millis)
        return false;
    thread_local QByteArray t;
    fixedLine(r, key, 3, t);
    if (t != from)
        return false;
    fixedLine(r, key, 4, t);
    if (t != account)
        return false;
    fixedLine(r, key, 6, t);
    return ServerIdOf(t) == serverId;
}

// Open uses this to tell whether a journal entry is already in the loaded index. The numbers are
// tested first, so the texts are unscrambled only when those agree.
bool MailRecordCodec::sameMailAndPlace(const MailRecord& x, const MailRecord& r, const QByteArray& key)
{
    return !x.damaged_ && !r.damaged_ && x.fullStart_ == r.fullStart_ && x.date_ == r.date_
        && fixedLine(x, key, 6) == fixedLine(r, key, 6) && fixedLine(x, key, 3) == fixedLine(r, key, 3)
        && fixedLine(x, key, 0) == fixedLine(r, key, 0) && fixedLine(x, key, 1) == fixedLine(r, key, 1);
}

// ---- Index files ---------------------------------------------------------------------------

void ParseIndex(const char* data, qsizetype size, const QByteArray& key, RecordList& records,
                ByteLines& tail)
{
    LineCursor cur(data, size);
    QByteArray n19;
    RecordList newestFirst;
    QList<QByteArrayView> lines;
    while (!cur.atEnd()) {
        const char* recordStart = cur.pos();
        quint32 starts[kMailHeadFixedLines + 1] = {};
        bool allCrLf = true;
        int got = 0;
        const char* b;
        const char* e;
        bool crlf;
        lines.clear();
        while (got < kMailHeadFixedLines && cur.next(b, e, crlf)) {
            // Offsets count from the start of the record, not of the file, so they fit the copied
            // blob directly.
            starts[got] = quint32(b - recordStart);
            allCrLf = allCrLf && crlf;
            lines.append(QByteArrayView(b, e - b));
            ++got;
        }
        bool whole = got == kMailHeadFixedLines;
        qint64 n = 0;
        if (whole) {
            // The record's length depends on its attachment count, so this one line is unscrambled
            // before the rest.
            DecryptInto(key, lines[19].data(), lines[19].size(), n19);
            auto v = ParseInt(n19.constBegin(), n19.constEnd());
            // Each attachment line takes at least one byte, so a count above the file size cannot
            // be true and is refused before the loop below runs.
            whole = v && *v >= 0 && *v <= size;
            n = v.value_or(0);
        }
        if (whole) {
            starts[kMailHeadFixedLines] = quint32(cur.pos() - recordStart);
            for (qint64 k = 0; k < n; ++k) {
                if (!cur.next(b, e, crlf)) {
                    whole = false;
                    break;
                }
                allCrLf = allCrLf && crlf;
                lines.append(QByteArrayView(b, e - b));
            }
        }
        // Without a usable count there is no telling where the next record starts, so parsing ends
        // here. A bad number in another line only makes a damaged record, and parsing goes on.
        if (!whole) {
            // A record cut short: it and whatever follows are kept as plain lines.
            tail = SplitLines(QByteArray(recordStart, data + size - recordStart));
            break;
        }
        // With CR LF throughout and offsets that fit 32 bits, the bytes are taken over in one
        // copy. Otherwise the record is rebuilt line by line, for instance when the file's last
        // line has no line break. Both ways copy, so the caller may unmap the data afterwards.
        if (allCrLf && cur.pos() - recordStart < qsizetype(UINT32_MAX))
            newestFirst.push_back(MailRecordCodec::fromBlob(QByteArray(recordStart, cur.pos() - recordStart),
                                                            starts, int(lines.size()), key));
        else
            newestFirst.push_back(MailRecordCodec::fromStoredLines(lines, key));
    }
    records.clear();
    records.reserve(newestFirst.size());
    // Only the pointers move, so the records keep their addresses while the order is turned round.
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it)
        records.push_back(std::move(*it));
}

}  // namespace vexo
