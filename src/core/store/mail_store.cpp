#include "core/store/mail_store.h"

#include "core/base/dot_stuffing.h"

#include "core/base/daynumber.h"
#include "core/base/mail_addresses.h"
#include "core/base/scramblers.h"
#include "core/mime/mime_message.h"
#include "core/state/locks.h"
#include "core/state/session.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <future>
#include <limits>
#include <thread>
#include <unordered_map>
#include <vector>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexo {

namespace {

constexpr int kIoBlock = kMailChunkSize * 128;  // 64,000 bytes per read or write call
const QByteArray kCrLf("\r\n");

// ---- Byte helpers --------------------------------------------------------------------------

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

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
    if (b < e && *b == '+')
        ++b;
    if (b == e)
        return std::nullopt;
    qint64 v = 0;
    auto res = std::from_chars(b, e, v, 10);
    if (res.ec != std::errc() || res.ptr != e)
        return std::nullopt;
    return v;
}

std::optional<qint32> ParseInt32(const char* b, const char* e)
{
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
    if (res.ec != std::errc() || res.ptr != e || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// DecryptText of one line into `out` (same bytes as DecryptText(key, line)).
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
            int v = (int(c) - int(k[p])) % 95;
            if (v < 0)
                v += 95;
            dst[i] = char(v + 32);
        } else {
            dst[i] = char(c);
        }
        if (++p >= klen)
            p = 0;
    }
}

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

quint64 DateBits(double d)
{
    if (d == 0)
        d = 0;  // -0 and +0 are the same date
    quint64 bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

qint64 DateMillis(double d)
{
    return qint64(std::llround(d * 86400000.0));
}

QByteArray ServerIdOf(const QByteArray& mailId)
{
    return StripMailIdPrefix(mailId);
}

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

// The value the stored date text of `d` reads back as.
double NormalizeDate(double d)
{
    return ParseDayNumber(FormatDayNumber(d)).value_or(d);
}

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

const QByteArray& BoolText(bool b)
{
    static const QByteArray t("True"), f("False");
    return b ? t : f;
}

// ---- Files ---------------------------------------------------------------------------------

bool WriteAll(int fd, const char* p, qint64 n, qint64 offset)
{
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, p, size_t(std::min<qint64>(n, 1 << 30)), off_t(offset));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= w;
        offset += w;
    }
    return true;
}

bool ReadAll(int fd, char* p, qint64 n, qint64 offset)
{
    while (n > 0) {
        const ssize_t r = ::pread(fd, p, size_t(std::min<qint64>(n, 1 << 30)), off_t(offset));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (r == 0) {
            errno = EIO;  // the file ended early
            return false;
        }
        p += r;
        n -= r;
        offset += r;
    }
    return true;
}

qint64 FileSize(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return -1;
    return qint64(st.st_size);
}

int OpenPrivate(const QString& path, int flags)
{
    return ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, 0600);
}

// Writes a whole file and fsyncs it (no rename).
WriteResult WriteAndSyncFile(const QString& path, const QByteArray& data)
{
    WriteResult r;
    const int fd = OpenPrivate(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) {
        r.ok = false;
        r.error = ErrnoText("cannot create", path);
        return r;
    }
    if (!WriteAll(fd, data.constData(), data.size(), 0) || ::fsync(fd) != 0) {
        r.ok = false;
        r.error = ErrnoText("cannot write", path);
    }
    ::close(fd);
    return r;
}

bool Exists(const QString& path)
{
    return QFileInfo::exists(path);
}

// Splits a buffer into lines the way the line files do (CR LF, lone CR, lone LF).
class LineCursor {
public:
    LineCursor(const char* data, qsizetype size) : p_(data), end_(data + size) {}
    bool atEnd() const { return p_ >= end_; }
    const char* pos() const { return p_; }
    void reset(const char* pos) { p_ = pos; }
    // The next line: its bytes [b, e) and whether it was ended by exactly CR LF (or was the last
    // line of a file that ends in CR LF).
    bool next(const char*& b, const char*& e, bool& crlf)
    {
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

// Encoding, parsing and decoding of index records: the one place that reads a record's lines,
// so that every bound is checked here.
struct MailRecordCodec {
    // The unscrambled text of fixed line i (< 22).
    static void fixedLine(const MailRecord& r, const QByteArray& key, int i, QByteArray& out)
    {
        const char* p = r.stored_.constData() + r.lineStart_[i];
        DecryptInto(key, p, qsizetype(r.lineStart_[i + 1]) - r.lineStart_[i] - 2, out);
    }
    static QByteArray fixedLine(const MailRecord& r, const QByteArray& key, int i)
    {
        QByteArray out;
        fixedLine(r, key, i, out);
        return out;
    }

    // Fills the cached numbers and the key hashes from the stored lines.
    static void fillCache(MailRecord& r, const QByteArray& key)
    {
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
        auto d = ParseFloat(t[2].constBegin(), t[2].constEnd());
        if (!d)
            bad = true;
        r.date_ = d.value_or(0);
        (void)i32(7);
        r.fullEnd_ = i64(8);
        r.fullStart_ = i64(9);
        r.fullRemainder_ = i32(10);
        r.fullChunks_ = i64(11);
        r.isHtml_ = t[14] == "True";
        r.answered_ = t[15] == "True";
        r.priority_ = i32(17);
        r.lightStart_ = i64(18);
        r.attachmentCount_ = i64(19);
        r.lightChunks_ = i64(20);
        r.lightRemainder_ = i32(21);
        if (r.attachmentCount_ != r.lineCount_ - kMailHeadFixedLines)
            bad = true;
        r.damaged_ = bad;
        if (bad) {
            r.fullEnd_ = r.fullStart_ = r.fullChunks_ = r.lightStart_ = r.lightChunks_ = 0;
            r.fullRemainder_ = r.lightRemainder_ = 0;
        }
        r.keyHash_ = KeyHashOf(t[6], r.date_, t[3], t[0], t[1]);
        r.serverHash_ = ServerHashOf(t[4], t[3], ServerIdOf(t[6]), r.date_);
    }

    // A record from its lines as stored (each already without its line break).
    static std::unique_ptr<MailRecord> fromStoredLines(const QList<QByteArrayView>& lines,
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
        if (lines.size() == kMailHeadFixedLines)
            r->lineStart_[kMailHeadFixedLines] = quint32(r->stored_.size());
        r->lineCount_ = int(lines.size());
        fillCache(*r, key);
        return r;
    }

    // A record whose lines stand in `blob` (each ended by CR LF) with the given line starts.
    static std::unique_ptr<MailRecord> fromBlob(QByteArray blob, const quint32* starts, int lineCount,
                                                const QByteArray& key)
    {
        auto r = std::make_unique<MailRecord>();
        r->stored_ = std::move(blob);
        std::memcpy(r->lineStart_, starts, sizeof r->lineStart_);
        r->lineCount_ = lineCount;
        fillCache(*r, key);
        return r;
    }

    // Encodes a record; attachment names reversed (insert) or in list order (rewrites, updates).
    static std::unique_ptr<MailRecord> encode(const TMailFile& m, const QByteArray& key, bool reverseNames)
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
            r->stored_.append(scramble(m.Attachments[reverseNames ? n - 1 - k : k]));
            r->stored_.append(kCrLf);
        }
        r->lineCount_ = kMailHeadFixedLines + n;
        fillCache(*r, key);
        return r;
    }

    // Every field; attachments in file order. False for a damaged record (`out` then holds what
    // could be read).
    static bool decode(const MailRecord& r, const QByteArray& key, TMailFile& out)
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
            DecryptInto(key, data + pos, end - pos, name);
            m.Attachments.append(name);
            pos = end + 2;
        }
        out = std::move(m);
        return !r.damaged_;
    }

    // Lines 0 to 6 and the attachment count.
    static void decodeKeyLines(const MailRecord& r, const QByteArray& key, TMailFile& work)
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

    static bool keyEquals(const MailRecord& r, const QByteArray& key, const MailKey& k)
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

    static bool serverEquals(const MailRecord& r, const QByteArray& key, const QByteArray& account,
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

    static quint64 seq(const MailRecord& r) { return r.seq_; }
    static void setSeq(MailRecord& r, quint64 s) { r.seq_ = s; }
    static quint64 keyHash(const MailRecord& r) { return r.keyHash_; }
    static quint64 serverHash(const MailRecord& r) { return r.serverHash_; }
    static bool damaged(const MailRecord& r) { return r.damaged_; }
};

namespace {

using RecordList = std::vector<std::unique_ptr<MailRecord>>;

// Parses the bytes of an index file: whole records (newest first in the file) and the lines
// after the last whole record. `records` comes back oldest first.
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
            starts[got] = quint32(b - recordStart);
            allCrLf = allCrLf && crlf;
            lines.append(QByteArrayView(b, e - b));
            ++got;
        }
        bool whole = got == kMailHeadFixedLines;
        qint64 n = 0;
        if (whole) {
            DecryptInto(key, lines[19].data(), lines[19].size(), n19);
            auto v = ParseInt(n19.constBegin(), n19.constEnd());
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
        if (!whole) {
            // A record cut short: it and whatever follows are kept as plain lines.
            tail = SplitLines(QByteArray(recordStart, data + size - recordStart));
            break;
        }
        if (allCrLf && cur.pos() - recordStart < qsizetype(UINT32_MAX))
            newestFirst.push_back(MailRecordCodec::fromBlob(QByteArray(recordStart, cur.pos() - recordStart),
                                                            starts, int(lines.size()), key));
        else
            newestFirst.push_back(MailRecordCodec::fromStoredLines(lines, key));
    }
    records.clear();
    records.reserve(newestFirst.size());
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it)
        records.push_back(std::move(*it));
}

// ---- Journal of inserts --------------------------------------------------------------------
// Each entry: "VXJ2 <length> <hash> <flags>\r\n" and then the record's stored bytes; the hash
// covers the bytes and the flags. Flag 1: the mail is unread (its UnRead.dat entry is carried by
// the journal until the next index save). Entries "VXJ1 <length> <hash>" (no flags) are still
// read. A torn or damaged entry ends the replay.

inline constexpr int kJournalUnread = 1;

struct JournalItem {
    QByteArray blob;
    int flags = 0;
};

quint64 BlobHash(const QByteArray& b)
{
    KeyHasher h;
    h.bytes(b);
    return h.h;
}

quint64 EntryHash(const QByteArray& b, int flags)
{
    KeyHasher h;
    h.bytes(b);
    h.number(quint64(flags));
    return h.h;
}

QByteArray JournalEntry(const QByteArray& blob, int flags)
{
    QByteArray e = "VXJ2 " + QByteArray::number(blob.size()) + ' ' + QByteArray::number(EntryHash(blob, flags), 16)
        + ' ' + QByteArray::number(flags) + "\r\n";
    e.append(blob);
    return e;
}

// The entries of a journal, up to the first torn or damaged one; `used` gets the length of that
// whole-entry prefix.
QList<JournalItem> ReadJournal(const QByteArray& data, qsizetype* used = nullptr)
{
    QList<JournalItem> out;
    qsizetype pos = 0;
    while (pos < data.size()) {
        const qsizetype eol = data.indexOf("\r\n", pos);
        if (eol < 0)
            break;
        const QList<QByteArray> head = data.mid(pos, eol - pos).split(' ');
        const bool v1 = head.size() == 3 && head[0] == "VXJ1";
        const bool v2 = head.size() == 4 && head[0] == "VXJ2";
        if (!v1 && !v2)
            break;
        bool ok1 = false, ok2 = false, ok3 = true;
        const qint64 len = head[1].toLongLong(&ok1);
        const quint64 hash = head[2].toULongLong(&ok2, 16);
        const int flags = v2 ? head[3].toInt(&ok3) : 0;
        if (!ok1 || !ok2 || !ok3 || len < 0 || eol + 2 + len > data.size())
            break;
        QByteArray blob = data.mid(eol + 2, len);
        if ((v1 ? BlobHash(blob) : EntryHash(blob, flags)) != hash)
            break;
        out.append(JournalItem{std::move(blob), flags});
        pos = eol + 2 + len;
    }
    if (used)
        *used = pos;
    return out;
}

}  // namespace

// ---- Store internals -----------------------------------------------------------------------

struct MailStore::Impl {
    RecordList records;  // oldest first (seq ascending)
    std::unordered_multimap<quint64, MailRecord*> byKey;
    std::unordered_multimap<quint64, MailRecord*> byServer;
    ByteLines damagedTail;
    quint64 nextSeq = 1;
    int fd = -1;  // Mail.dat, open from Open() to Close()
    // MailHead.jnl, kept open for appends from the first journal entry until the journal is
    // removed (index save, rewrite, Close).
    int journalFd = -1;
    qint64 journalEnd = 0;        // the end of the last entry (the next one is written there)
    qint64 journalWritten = 0;    // bytes of the file written so far (entries and zero room)
    bool journalFolderSynced = true;
    std::function<bool()> journalClearHook;
    QList<TMailFile> replayedUnread;
    void closeJournal()
    {
        if (journalFd >= 0) {
            ::close(journalFd);
            journalFd = -1;
        }
    }
    WriteResult lastSave;
    Session* session = nullptr;

    mutable QMutex folderMutex;
    QByteArray currentFolder = QByteArrayLiteral("\\");

    // Replaced files still open here (the old Mail.dat after a rewrite, an old backup copy):
    // closing the last descriptor of an unlinked file frees its blocks, which takes long for a
    // large file, so it is done on a thread of its own once the store's locks are released.
    QMutex releaseMutex;
    std::thread releaser;
    void releaseLater(int fd)
    {
        if (fd < 0)
            return;
        QMutexLocker lock(&releaseMutex);
        if (releaser.joinable())
            releaser.join();  // the one before (long done, as a rule)
        try {
            releaser = std::thread([fd] { ::close(fd); });
        } catch (const std::system_error&) {
            ::close(fd);  // no thread to be had: free the file here
        }
    }
    void waitForReleases()
    {
        std::thread t;
        {
            QMutexLocker lock(&releaseMutex);
            t = std::move(releaser);
        }
        if (t.joinable())
            t.join();
    }
    ~Impl() { waitForReleases(); }

    ByteLines newMailQueue;  // guarded by NewMailQueueLock

    void hashIn(MailRecord* r)
    {
        if (MailRecordCodec::damaged(*r))
            return;
        byKey.emplace(MailRecordCodec::keyHash(*r), r);
        byServer.emplace(MailRecordCodec::serverHash(*r), r);
    }
    static void eraseFrom(std::unordered_multimap<quint64, MailRecord*>& map, quint64 h, MailRecord* r)
    {
        auto range = map.equal_range(h);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second == r) {
                map.erase(it);
                return;
            }
    }
    void hashOut(MailRecord* r)
    {
        if (MailRecordCodec::damaged(*r))
            return;
        eraseFrom(byKey, MailRecordCodec::keyHash(*r), r);
        eraseFrom(byServer, MailRecordCodec::serverHash(*r), r);
    }
    void install(RecordList list)
    {
        records = std::move(list);
        nextSeq = 1;
        for (auto& r : records)
            MailRecordCodec::setSeq(*r, nextSeq++);
        byKey.clear();
        byServer.clear();
        byKey.reserve(records.size());
        byServer.reserve(records.size());
        for (auto& r : records)
            hashIn(r.get());
    }
    MailRecord* append(std::unique_ptr<MailRecord> r)
    {
        MailRecordCodec::setSeq(*r, nextSeq++);
        MailRecord* p = r.get();
        records.push_back(std::move(r));
        hashIn(p);
        return p;
    }
    RecordList::iterator find(const MailRecord* r)
    {
        if (!r)
            return records.end();
        const quint64 s = MailRecordCodec::seq(*r);
        auto it = std::lower_bound(records.begin(), records.end(), s,
                                   [](const std::unique_ptr<MailRecord>& a, quint64 v) {
                                       return MailRecordCodec::seq(*a) < v;
                                   });
        if (it != records.end() && it->get() == r)
            return it;
        return records.end();
    }
    // The newest record among candidates that satisfy `match`.
    template <typename Match>
    MailRecord* newest(std::unordered_multimap<quint64, MailRecord*>& map, quint64 h, Match match) const
    {
        MailRecord* best = nullptr;
        auto range = map.equal_range(h);
        for (auto it = range.first; it != range.second; ++it)
            if ((!best || MailRecordCodec::seq(*it->second) > MailRecordCodec::seq(*best)) && match(*it->second))
                best = it->second;
        return best;
    }
};

namespace {

const char* const kSwapMarker = "Mail.swap";

MailKey CleanKey(MailKey k)
{
    k.MailId = RemoveLineBreaks(k.MailId);
    k.FromAddress = RemoveLineBreaks(k.FromAddress);
    k.Subject = RemoveLineBreaks(k.Subject);
    k.ToAddress = RemoveLineBreaks(k.ToAddress);
    k.MailDate = NormalizeDate(k.MailDate);
    return k;
}

}  // namespace

MailStore::MailStore(Session& session)
    : MailStore(session.dataFolder(), session.programPassword(), session.locks())
{
    d->session = &session;
}

MailStore::MailStore(const QString& dataFolder, const QByteArray& programPassword, ProgramLocks& locks)
    : d(std::make_unique<Impl>()),
      dataFolder_(WithTrailingSlash(dataFolder)),
      password_(programPassword),
      locks_(locks)
{
}

MailStore::~MailStore()
{
    if (isOpen())
        Close();
}

QString MailStore::mailDatPath() const { return dataFolder_ + QStringLiteral("Mail.dat"); }
QString MailStore::mailHeadPath() const { return dataFolder_ + QStringLiteral("MailHead.dat"); }
QString MailStore::mailHeadNewPath() const { return dataFolder_ + QStringLiteral("MailHeadNew.dat"); }
QString MailStore::journalPath() const { return dataFolder_ + QStringLiteral("MailHead.jnl"); }

bool MailStore::isOpen() const
{
    return d->fd >= 0;
}

bool MailStore::Open(QString* error)
{
    LockGuard indexLock(locks_.mailIndex);
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (isOpen())
        return true;
    EnsurePrivateFolder(dataFolder_);
    const QString body = mailDatPath();
    const QString head = mailHeadPath();
    const QString headNew = mailHeadNewPath();
    const QString swap = dataFolder_ + QLatin1String(kSwapMarker);

    // A body/index swap that was interrupted after both work files were complete: finish it.
    if (Exists(swap)) {
        const QString bodyNew = dataFolder_ + QStringLiteral("Mail.new");
        if (Exists(bodyNew) && !CommitWorkFile(bodyNew, body))
            return fail(QStringLiteral("cannot finish the interrupted replacement of %1").arg(body));
        if (Exists(headNew) && !CommitWorkFile(headNew, head))
            return fail(QStringLiteral("cannot finish the interrupted replacement of %1").arg(head));
        QFile::remove(swap);
        SyncFolder(dataFolder_);
    }
    // An index save interrupted after MailHead.dat had gone: the work file is the index.
    RecoverFromWorkFile(head, headNew);
    // A save interrupted while writing its work file: MailHead.dat is the consistent one.
    if (Exists(head) && Exists(headNew))
        QFile::remove(headNew);

    d->records.clear();
    d->damagedTail.clear();
    RecordList list;
    QFile file(head);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read %1: %2").arg(head, file.errorString()));
        const qint64 size = file.size();
        if (size > 0) {
            uchar* mapped = file.map(0, size);
            if (mapped) {
                ParseIndex(reinterpret_cast<const char*>(mapped), size, password_, list, d->damagedTail);
                file.unmap(mapped);
            } else {
                const QByteArray all = file.readAll();
                ParseIndex(all.constData(), all.size(), password_, list, d->damagedTail);
            }
        }
        file.close();
    }
    d->install(std::move(list));
    dirty_ = false;

    // Inserts made durable through the journal since the last save.
    // An entry is replayed only when its areas lie inside Mail.dat: an entry whose body did not
    // reach the disk is dropped (the mail is then not on record; no server copy is deleted before
    // the full index save, so the next check fetches it again).
    d->replayedUnread.clear();
    d->closeJournal();
    const qint64 bodySize = QFileInfo(body).size();
    auto areaEnd = [](qint64 start, qint64 chunks, qint32 remainder) {
        return start + 2 * kMailMarkerSize + kMailChunkSize * chunks + remainder;
    };
    QByteArray journal;
    if (ReadWholeFile(journalPath(), journal) && !journal.isEmpty()) {
        qsizetype used = 0;
        const QList<JournalItem> items = ReadJournal(journal, &used);
        // What stays in the journal: the entries replayed. Anything else (a torn last entry, an
        // entry without its body) is cut before new entries are appended, so that they are not
        // hidden behind it and an area it named, which new mails may fill, is never replayed.
        QByteArray kept;
        bool cut = used != journal.size();
        for (const JournalItem& item : items) {
            const QByteArray& blob = item.blob;
            RecordList one;
            ByteLines rest;
            ParseIndex(blob.constData(), blob.size(), password_, one, rest);
            if (one.size() != 1 || !rest.isEmpty()) {
                cut = true;
                break;
            }
            MailRecord* r = one.front().get();
            if (!MailRecordCodec::damaged(*r)
                && (r->fullStart() < 0 || r->lightStart() < 0 || r->fullChunks() < 0 || r->lightChunks() < 0
                    || areaEnd(r->fullStart(), r->fullChunks(), r->fullRemainder()) > bodySize
                    || r->lightEnd() > bodySize)) {
                cut = true;
                continue;
            }
            kept += JournalEntry(blob, item.flags);
            if (item.flags & kJournalUnread) {
                TMailFile m;
                if (MailRecordCodec::decode(*r, password_, m))
                    d->replayedUnread.append(std::move(m));
            }
            // Already in MailHead.dat (a save ended before the journal was cleared): the same
            // key pointing at the same area.
            const qint64 start = r->fullStart();
            const bool known = !MailRecordCodec::damaged(*r)
                && d->newest(d->byKey, MailRecordCodec::keyHash(*r), [&](const MailRecord& x) {
                       return x.fullStart() == start && x.mailDate() == r->mailDate()
                           && MailRecordCodec::fixedLine(x, password_, 6) == MailRecordCodec::fixedLine(*r, password_, 6)
                           && MailRecordCodec::fixedLine(x, password_, 3) == MailRecordCodec::fixedLine(*r, password_, 3)
                           && MailRecordCodec::fixedLine(x, password_, 0) == MailRecordCodec::fixedLine(*r, password_, 0)
                           && MailRecordCodec::fixedLine(x, password_, 1) == MailRecordCodec::fixedLine(*r, password_, 1);
                   });
            if (!known) {
                d->append(std::move(one.front()));
                dirty_ = true;
            }
        }
        if (cut) {
            const WriteResult w = WriteFileAtomic(journalPath(), kept, journalPath() + QStringLiteral(".new"));
            if (!w)
                return fail(w.error);
        }
    }

    const int fd = OpenPrivate(body, O_RDWR | O_CREAT);
    if (fd < 0)
        return fail(ErrnoText("cannot open", body));
    d->fd = fd;
    MakeFilePrivate(body);
    return true;
}

WriteResult MailStore::Close()
{
    LockGuard indexLock(locks_.mailIndex);
    WriteResult r;
    if (dirty_.load())
        r = SaveMailIndex();
    d->closeJournal();
    LockGuard fileLock(locks_.mailFile);
    if (d->fd >= 0) {
        ::close(d->fd);
        d->fd = -1;
    }
    return r;
}

// ---- Scramblers ----------------------------------------------------------------------------

namespace {

// Takes the key off (scrambling) or adds it back (unscrambling) byte by byte, modulo 256, the key
// repeated; an empty key copies the bytes as they are.
template <bool kAddKey>
void ShiftBlockByKey(const QByteArray& key, const char* in, char* out, int length)
{
    if (key.isEmpty()) {
        std::memcpy(out, in, size_t(length));
        return;
    }
    // Key-long runs: no division per byte, and the inner loop vectorises.
    const int k = int(key.size());
    const auto* kp = reinterpret_cast<const quint8*>(key.constData());
    const auto* ip = reinterpret_cast<const quint8*>(in);
    auto* op = reinterpret_cast<quint8*>(out);
    for (int base = 0; base < length; base += k) {
        const int m = std::min(k, length - base);
        for (int t = 0; t < m; ++t)
            op[base + t] = kAddKey ? quint8(ip[base + t] + kp[t]) : quint8(ip[base + t] - kp[t]);
    }
}

}  // namespace

void MailStore::ScrambleBlock(const QByteArray& key, const char* in, char* out, int length)
{
    ShiftBlockByKey<false>(key, in, out, length);
}

void MailStore::UnscrambleBlock(const QByteArray& key, const char* in, char* out, int length)
{
    ShiftBlockByKey<true>(key, in, out, length);
}

void MailStore::ScrambleBlock(const char* in, char* out) const
{
    ScrambleBlock(password_, in, out, kMailChunkSize);
}

void MailStore::UnscrambleBlock(const char* in, char* out) const
{
    UnscrambleBlock(password_, in, out, kMailChunkSize);
}

QByteArray MailStore::ScrambleHeadLine(const QByteArray& text) const
{
    return password_.isEmpty() ? text : EncryptText(password_, text);
}

QByteArray MailStore::UnscrambleHeadLine(const QByteArray& text) const
{
    return password_.isEmpty() ? text : DecryptText(password_, text);
}

// ---- Body file -----------------------------------------------------------------------------

namespace {

// Reads up to `want` bytes, looping over short reads; -1 on an error.
qint64 ReadFully(QIODevice& dev, char* buf, qint64 want)
{
    qint64 got = 0;
    while (got < want) {
        const qint64 r = dev.read(buf + got, want - got);
        if (r < 0)
            return -1;
        if (r == 0 && !dev.waitForReadyRead(0))
            break;
        got += r;
    }
    return got;
}

}  // namespace

bool MailStore::AppendStreamToMailDat(TMailFile& mail, QIODevice& source, QString* error)
{
    if (!source.isOpen() && !source.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("the mail source cannot be read");
        return false;
    }
    if (!source.isSequential())
        source.seek(0);
    LockGuard fileLock(locks_.mailFile);
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (d->fd < 0)
        return fail(QStringLiteral("the mail store is not open"));
    const qint64 start = FileSize(d->fd);
    if (start < 0)
        return fail(ErrnoText("cannot read the size of", mailDatPath()));

    std::vector<char> in(kIoBlock), out(kIoBlock + kMailMarkerSize);
    qint64 pos = start;
    qint64 total = 0;
    bool ok = true;
    // Head marker, then the source in chunks (scrambled per 500-byte chunk), then the tail marker.
    std::memset(out.data(), 0x00, kMailMarkerSize);
    qint64 pending = kMailMarkerSize;
    for (;;) {
        const qint64 got = ReadFully(source, in.data(), kIoBlock);
        if (got < 0) {
            ok = false;
            errno = EIO;
            break;
        }
        for (qint64 off = 0; off < got; off += kMailChunkSize) {
            const int len = int(std::min<qint64>(kMailChunkSize, got - off));
            if (pending + len > qint64(out.size())) {
                if (!WriteAll(d->fd, out.data(), pending, pos)) {
                    ok = false;
                    break;
                }
                pos += pending;
                pending = 0;
            }
            ScrambleBlock(password_, in.data() + off, out.data() + pending, len);
            pending += len;
        }
        total += got;
        if (!ok || got < kIoBlock)
            break;
    }
    if (ok) {
        if (pending + kMailMarkerSize > qint64(out.size())) {
            ok = WriteAll(d->fd, out.data(), pending, pos);
            pos += pending;
            pending = 0;
        }
        if (ok) {
            std::memset(out.data() + pending, 0x01, kMailMarkerSize);
            pending += kMailMarkerSize;
            ok = WriteAll(d->fd, out.data(), pending, pos);
            pos += pending;
        }
    }
    if (!ok) {
        const QString why = ErrnoText("cannot append to", mailDatPath());
        // Nothing of a broken area stays in the file.
        if (::ftruncate(d->fd, off_t(start)) != 0) {
        }
        return fail(why);
    }
    // Start writing the area out now: the sync that makes the mail durable (before its index
    // record is) then finds little left to do.
    ::sync_file_range(d->fd, off_t(start), off_t(pos - start), SYNC_FILE_RANGE_WRITE);
    mail.FullStart = start;
    mail.FullChunks = total / kMailChunkSize;
    mail.FullRemainder = qint32(total % kMailChunkSize);
    mail.LightStart = mail.FullStart;
    mail.LightChunks = mail.FullChunks;
    mail.LightRemainder = mail.FullRemainder;
    mail.FullEnd = pos;
    return true;
}

bool MailStore::AppendStreamToMailDat(TMailFile& mail, const QByteArray& source, QString* error)
{
    QByteArray copy = source;  // shares the data; QBuffer needs a non-const array
    QBuffer buf(&copy);
    buf.open(QIODevice::ReadOnly);
    return AppendStreamToMailDat(mail, buf, error);
}

bool MailStore::NeedsLightCopy(const MimeMessage& message)
{
    bool allInlineHtml = true;
    bool hasContentId = false;
    for (const MimePartInfo& p : message.parts()) {
        if (!p.isAttachment)
            continue;
        const QString name = p.fileName.toLower();
        const bool html = name.endsWith(QLatin1String(".html")) || name.endsWith(QLatin1String(".htm"));
        if (!html || p.disposition.toLower() != "inline")
            allInlineHtml = false;
        if (!p.contentId.isEmpty())
            hasContentId = true;
    }
    return !allInlineHtml && !hasContentId;
}

namespace {

// The light copy: every attachment part but inline .html/.htm ones removed, header fields cleared.
QByteArray MakeLightCopy(const QByteArray& messageBytes)
{
    auto light = MimeMessage::parse(messageBytes);
    int i = 0;
    for (;;) {
        const QList<MimePartInfo> parts = light->parts();
        if (i >= parts.size())
            break;
        const MimePartInfo& p = parts[i];
        const QString name = p.fileName.toLower();
        const bool keep = !p.isAttachment
            || ((name.endsWith(QLatin1String(".html")) || name.endsWith(QLatin1String(".htm")))
                && p.disposition.toLower() == "inline");
        if (keep || !light->removePart(i))
            ++i;  // a removed part's successor is looked at under the same index
    }
    light->clearHeaderFields();
    return light->toBytes();
}

}  // namespace

bool MailStore::StoreMessage(TMailFile& mail, const MimeMessage& message, QString* error)
{
    // Mail.dat keeps every mail in the dot-stuffed form a POP3 server sends.
    QByteArray stream = AddDotStuffing(message.toBytes());
    return StoreReceivedMessage(mail, message, stream, error);
}

bool MailStore::StoreReceivedMessage(TMailFile& mail, const MimeMessage& message, QByteArray& stream,
                                     QString* error)
{
    if (!AppendStreamToMailDat(mail, stream, error))
        return false;
    if (!NeedsLightCopy(message))
        return true;
    const qint64 fullStart = mail.FullStart, fullEnd = mail.FullEnd, fullChunks = mail.FullChunks;
    const qint32 fullRemainder = mail.FullRemainder;
    stream = AddDotStuffing(MakeLightCopy(message.toBytes()));
    const bool ok = AppendStreamToMailDat(mail, stream, error);
    if (!ok) {
        // The full copy stands; the light fields repeat it.
        mail.LightStart = fullStart;
        mail.LightChunks = fullChunks;
        mail.LightRemainder = fullRemainder;
    }
    mail.FullStart = fullStart;
    mail.FullEnd = fullEnd;
    mail.FullChunks = fullChunks;
    mail.FullRemainder = fullRemainder;
    return ok;
}

qint64 MailStore::mailDatSize()
{
    LockGuard fileLock(locks_.mailFile);
    return d->fd >= 0 ? FileSize(d->fd) : -1;
}

namespace {

// Checks the numbers of an area against the file size; the one check every reader goes through.
bool AreaFits(qint64 start, qint64 chunks, qint32 remainder, qint64 fileSize, QString* why)
{
    auto no = [&](const QString& t) {
        if (why)
            *why = t;
        return false;
    };
    if (start < 0 || chunks < 0 || remainder < 0 || remainder >= kMailChunkSize)
        return no(QStringLiteral("the mail's position numbers are damaged"));
    if (chunks > (std::numeric_limits<qint64>::max() - start - 2 * kMailMarkerSize - kMailChunkSize) / kMailChunkSize)
        return no(QStringLiteral("the mail's position numbers are damaged"));
    const qint64 end = start + 2 * kMailMarkerSize + chunks * kMailChunkSize + remainder;
    if (end > fileSize)
        return no(QStringLiteral("the mail lies past the end of Mail.dat"));
    return true;
}

}  // namespace

bool MailStore::ReadArea(qint64 start, qint64 chunks, qint32 remainder, QByteArray& out, QString* error)
{
    out.clear();
    const qint64 length = chunks * kMailChunkSize + remainder;
    QByteArray data;
    QByteArray key;
    {
        LockGuard fileLock(locks_.mailFile);
        if (d->fd < 0) {
            if (error)
                *error = QStringLiteral("the mail store is not open");
            return false;
        }
        if (!AreaFits(start, chunks, remainder, FileSize(d->fd), error))
            return false;
        data = QByteArray(length, Qt::Uninitialized);
        if (!ReadAll(d->fd, data.data(), length, start + kMailMarkerSize)) {
            if (error)
                *error = ErrnoText("cannot read", mailDatPath());
            return false;
        }
        // The key the bytes were read under (a re-keying rewrite holds this lock).
        key = password_;
    }
    // Unscrambled after the lock is released: readers on other threads and the check's appends
    // wait only for the read itself.
    if (!key.isEmpty()) {
        char tmp[kMailChunkSize];
        for (qint64 off = 0; off < length; off += kMailChunkSize) {
            const int len = int(std::min<qint64>(kMailChunkSize, length - off));
            UnscrambleBlock(key, data.constData() + off, tmp, len);
            std::memcpy(data.data() + off, tmp, size_t(len));
        }
    }
    out = std::move(data);
    return true;
}

namespace {

bool WriteToDevice(QIODevice& out, const QByteArray& data, QString* error)
{
    if (!out.isOpen() && !out.open(QIODevice::ReadWrite)) {
        if (error)
            *error = QStringLiteral("the output cannot be written");
        return false;
    }
    if (!out.isSequential())
        out.seek(0);
    if (out.write(data) != data.size()) {
        if (error)
            *error = QStringLiteral("the output cannot be written");
        return false;
    }
    if (!out.isSequential())
        out.seek(0);
    return true;
}

}  // namespace

bool MailStore::LoadMailSource(const TMailFile& mail, QIODevice& out, QString* error)
{
    QByteArray data;
    if (!ReadArea(mail.FullStart, mail.FullChunks, mail.FullRemainder, data, error))
        return false;
    return WriteToDevice(out, data, error);
}

bool MailStore::LoadMailLight(const TMailFile& mail, QIODevice& out, QString* error)
{
    QByteArray data;
    if (!ReadArea(mail.LightStart, mail.LightChunks, mail.LightRemainder, data, error))
        return false;
    return WriteToDevice(out, data, error);
}

QByteArray MailStore::LoadMailSourceText(const TMailFile& mail)
{
    QByteArray out;
    LoadMailSourceText(mail, out, nullptr);
    return out;
}

bool MailStore::LoadMailSourceText(const TMailFile& mail, QByteArray& out, QString* error)
{
    return ReadArea(mail.FullStart, mail.FullChunks, mail.FullRemainder, out, error);
}

bool MailStore::LoadMailLightText(const TMailFile& mail, QByteArray& out, QString* error)
{
    return ReadArea(mail.LightStart, mail.LightChunks, mail.LightRemainder, out, error);
}

// ---- Index ---------------------------------------------------------------------------------

void MailStore::setJournalClearHook(std::function<bool()> hook)
{
    LockGuard indexLock(locks_.mailIndex);
    d->journalClearHook = std::move(hook);
}

bool MailStore::hasJournalClearHook() const
{
    LockGuard indexLock(locks_.mailIndex);
    return bool(d->journalClearHook);
}

QList<TMailFile> MailStore::TakeReplayedUnread()
{
    LockGuard indexLock(locks_.mailIndex);
    QList<TMailFile> out;
    out.swap(d->replayedUnread);
    return out;
}

const MailRecord* MailStore::InsertMailHead(TMailFile& mail, bool save)
{
    return InsertMailHead(mail, save ? IndexSave::Full : IndexSave::None);
}

const MailRecord* MailStore::InsertMailHead(TMailFile& mail, IndexSave mode)
{
    return InsertMailHead(mail, mode, false);
}

const MailRecord* MailStore::InsertMailHead(TMailFile& mail, IndexSave mode, bool unread)
{
    LockGuard indexLock(locks_.mailIndex);
    CleanTextFields(mail);
    MailRecord* r = d->append(MailRecordCodec::encode(mail, password_, true));
    dirty_ = true;
    if (mode == IndexSave::Full) {
        SaveMailIndex();
    } else if (mode == IndexSave::Journal) {
        WriteResult res;
        if (d->session && d->session->startupAborted()) {
            res.ok = false;
            res.error = QStringLiteral("the start-up was aborted; nothing is saved");
        } else {
            const QString path = journalPath();
            bool bodySynced = true;
            {
                // The journal entry must never point at body bytes that are not on disk yet.
                LockGuard fileLock(locks_.mailFile);
                if (d->fd >= 0 && ::fdatasync(d->fd) != 0) {
                    bodySynced = false;
                    res.ok = false;
                    res.error = ErrnoText("cannot write", mailDatPath());
                }
            }
            if (bodySynced && d->journalFd < 0) {
                const bool existed = Exists(path);
                d->journalFd = OpenPrivate(path, O_RDWR | O_CREAT);
                if (d->journalFd < 0) {
                    res.ok = false;
                    res.error = ErrnoText("cannot open", path);
                } else {
                    d->journalEnd = 0;
                    d->journalWritten = std::max<qint64>(0, FileSize(d->journalFd));
                    if (!existed) {
                        d->journalFolderSynced = false;
                    } else {
                        // New entries follow the last whole one (what a replay reads).
                        QByteArray data;
                        qsizetype used = 0;
                        if (ReadWholeFile(path, data))
                            ReadJournal(data, &used);
                        d->journalEnd = used;
                    }
                }
            }
            if (bodySynced && d->journalFd >= 0) {
                const QByteArray entry = JournalEntry(r->storedBytes(), unread ? kJournalUnread : 0);
                const qint64 at = d->journalEnd;
                QByteArray out = entry;
                if (at + entry.size() > d->journalWritten) {
                    // Zeros after the entry give room for the next ones: their syncs then change
                    // neither the size nor the blocks of the file, only its data. A replay ends
                    // at the zeros (no entry starts there).
                    constexpr qint64 kRoom = 1 << 20;
                    const qint64 end = (at + entry.size()) / kRoom * kRoom + kRoom;
                    out.append(QByteArray(qsizetype(end - at - entry.size()), '\0'));
                }
                // fdatasync also makes a new file size durable.
                if (!WriteAll(d->journalFd, out.constData(), out.size(), at) || ::fdatasync(d->journalFd) != 0) {
                    res.ok = false;
                    res.error = ErrnoText("cannot write", path);
                    // Reopened for the next entry, whose place is found again by reading the file.
                    d->closeJournal();
                } else {
                    d->journalEnd = at + entry.size();
                    d->journalWritten = std::max(d->journalWritten, at + qint64(out.size()));
                    if (!d->journalFolderSynced) {
                        d->journalFolderSynced = SyncFolder(dataFolder_);
                        if (!d->journalFolderSynced) {
                            res.ok = false;
                            res.error = QStringLiteral("cannot sync the folder of %1").arg(path);
                        }
                    }
                }
            }
        }
        d->lastSave = res;
    }
    return r;
}

bool MailStore::ReadMailHead(const QByteArray& mailId, const QByteArray& dateText, const QByteArray& from,
                             const QByteArray& subject, const QByteArray& to, TMailFile& out)
{
    const auto date = ParseDayNumber(dateText);
    if (!date)
        return false;
    LockGuard indexLock(locks_.mailIndex);
    const MailRecord* r = FindMailHead(MailKey{mailId, *date, from, subject, to});
    if (!r)
        return false;
    TMailFile m;
    if (!MailRecordCodec::decode(*r, password_, m))
        return false;
    out = std::move(m);
    return true;
}

const MailRecord* MailStore::FindMailHead(const MailKey& probe) const
{
    LockGuard indexLock(locks_.mailIndex);
    const MailKey k = CleanKey(probe);
    const quint64 h = KeyHashOf(k.MailId, k.MailDate, k.FromAddress, k.Subject, k.ToAddress);
    return d->newest(d->byKey, h, [&](const MailRecord& r) { return MailRecordCodec::keyEquals(r, password_, k); });
}

const MailRecord* MailStore::FindMailHeadEnd(TMailFile& work, const QByteArray& mailId, double mailDate,
                                             const QByteArray& to, const QByteArray& subject,
                                             const QByteArray& from)
{
    LockGuard indexLock(locks_.mailIndex);
    const MailRecord* r = FindMailHead(MailKey{mailId, mailDate, from, subject, to});
    if (r)
        MailRecordCodec::decodeKeyLines(*r, password_, work);
    return r;
}

QList<const MailRecord*> MailStore::FindMailHeadsByServerKey(const QByteArray& account, const QByteArray& from,
                                                             const QByteArray& serverId, double mailDate) const
{
    LockGuard indexLock(locks_.mailIndex);
    const QByteArray a = RemoveLineBreaks(account), f = RemoveLineBreaks(from), s = RemoveLineBreaks(serverId);
    const double date = NormalizeDate(mailDate);
    const qint64 millis = DateMillis(date);
    QList<const MailRecord*> out;
    auto range = d->byServer.equal_range(ServerHashOf(a, f, s, date));
    for (auto it = range.first; it != range.second; ++it)
        if (MailRecordCodec::serverEquals(*it->second, password_, a, f, s, millis))
            out.append(it->second);
    std::sort(out.begin(), out.end(), [](const MailRecord* x, const MailRecord* y) {
        return MailRecordCodec::seq(*x) > MailRecordCodec::seq(*y);
    });
    return out;
}

bool MailStore::MarkMailAnswered(const TMailFile& mail)
{
    if (mail.MailId.isEmpty())
        return false;
    LockGuard indexLock(locks_.mailIndex);
    const MailRecord* r = FindMailHead(MailKey::of(mail));
    if (!r)
        return false;
    TMailFile m;
    MailRecordCodec::decode(*r, password_, m);
    m.Answered = true;
    ReplaceMailHead(r, m);
    return true;
}

bool MailStore::DecodeMailHead(const MailRecord* record, TMailFile& out) const
{
    if (!record)
        return false;
    return MailRecordCodec::decode(*record, password_, out);
}

QByteArray MailStore::MailHeadLine(const MailRecord* record, int line) const
{
    if (!record)
        return QByteArray();
    return UnscrambleHeadLine(record->storedLine(line));
}

const MailRecord* MailStore::ReplaceMailHead(const MailRecord* record, TMailFile& mail)
{
    LockGuard indexLock(locks_.mailIndex);
    auto it = d->find(record);
    if (it == d->records.end())
        return nullptr;
    CleanTextFields(mail);
    std::unique_ptr<MailRecord> fresh = MailRecordCodec::encode(mail, password_, false);
    MailRecord* r = it->get();
    d->hashOut(r);
    const quint64 seq = MailRecordCodec::seq(*r);
    *r = std::move(*fresh);
    MailRecordCodec::setSeq(*r, seq);
    d->hashIn(r);
    dirty_ = true;
    return r;
}

const MailRecord* MailStore::SetMailHeadFolder(const MailRecord* record, const QByteArray& folder)
{
    LockGuard indexLock(locks_.mailIndex);
    TMailFile m;
    if (!record || d->find(record) == d->records.end())
        return nullptr;
    MailRecordCodec::decode(*record, password_, m);
    m.Folder = folder;
    return ReplaceMailHead(record, m);
}

void MailStore::RemoveMailHead(const MailRecord* record)
{
    LockGuard indexLock(locks_.mailIndex);
    auto it = d->find(record);
    if (it == d->records.end())
        return;
    d->hashOut(it->get());
    d->records.erase(it);
    dirty_ = true;
}

void MailStore::ForEachMailHead(const std::function<bool(const MailRecord&)>& visit) const
{
    LockGuard indexLock(locks_.mailIndex);
    for (auto it = d->records.rbegin(); it != d->records.rend(); ++it)
        if (!visit(**it))
            return;
}

int MailStore::mailHeadCount() const
{
    LockGuard indexLock(locks_.mailIndex);
    return int(d->records.size());
}

const MailRecord* MailStore::mailHeadAt(int newestFirst) const
{
    LockGuard indexLock(locks_.mailIndex);
    if (newestFirst < 0 || size_t(newestFirst) >= d->records.size())
        return nullptr;
    return d->records[d->records.size() - 1 - size_t(newestFirst)].get();
}

const ByteLines& MailStore::damagedTail() const
{
    return d->damagedTail;
}

QByteArray MailStore::SerializeMailIndex() const
{
    LockGuard indexLock(locks_.mailIndex);
    qsizetype total = 0;
    for (const auto& r : d->records)
        total += r->storedBytes().size();
    for (const QByteArray& l : d->damagedTail)
        total += l.size() + 2;
    QByteArray out;
    out.reserve(total);
    for (auto it = d->records.rbegin(); it != d->records.rend(); ++it)
        out.append((*it)->storedBytes());
    for (const QByteArray& l : d->damagedTail) {
        out.append(l);
        out.append(kCrLf);
    }
    return out;
}

WriteResult MailStore::SaveMailIndex()
{
    LockGuard indexLock(locks_.mailIndex);
    struct SavedFlag {
        std::atomic<bool>& f;
        explicit SavedFlag(std::atomic<bool>& flag) : f(flag) { f = false; }
        ~SavedFlag() { f = true; }
    } savedFlag(mailIndexSaved_);
    WriteResult r;
    if (d->session && d->session->startupAborted()) {
        r.ok = false;
        r.error = QStringLiteral("the start-up was aborted; nothing is saved");
        d->lastSave = r;
        return r;
    }
    {
        // The index must never point at body bytes that are not on disk yet.
        LockGuard fileLock(locks_.mailFile);
        if (d->fd >= 0 && ::fdatasync(d->fd) != 0) {
            r.ok = false;
            r.error = ErrnoText("cannot write", mailDatPath());
            d->lastSave = r;
            return r;
        }
    }
    r = WriteFileAtomic(mailHeadPath(), SerializeMailIndex(), mailHeadNewPath());
    if (r) {
        dirty_ = false;
        // The journal also carries the unread marks of the mails it holds: it goes only once the
        // owner of UnRead.dat has them on disk. Kept otherwise; its records are then known to the
        // next load, which takes only their marks from it.
        const bool marksSaved = !d->journalClearHook || d->journalClearHook();
        d->closeJournal();
        if (marksSaved)
            QFile::remove(journalPath());
        const QString swap = dataFolder_ + QLatin1String(kSwapMarker);
        if (Exists(swap))
            QFile::remove(swap);
    } else {
        QFile::remove(mailHeadNewPath());
    }
    d->lastSave = r;
    return r;
}

WriteResult MailStore::SaveMailIndexIfDirty()
{
    LockGuard indexLock(locks_.mailIndex);
    if (!dirty_.load())
        return WriteResult();
    return SaveMailIndex();
}

WriteResult MailStore::lastSaveResult() const
{
    LockGuard indexLock(locks_.mailIndex);
    return d->lastSave;
}

// ---- New-mail queue ------------------------------------------------------------------------

void MailStore::setCurrentFolder(const QByteArray& folder)
{
    QMutexLocker lock(&d->folderMutex);
    d->currentFolder = folder;
}

QByteArray MailStore::currentFolder() const
{
    QMutexLocker lock(&d->folderMutex);
    return d->currentFolder;
}

bool MailStore::QueueNewMailHead(const TMailFile& mail, bool unread)
{
    if (mail.Folder != currentFolder())
        return false;
    const ByteLines rec = {
        QByteArray(unread ? "T" : "F"),
        QByteArray::number(mail.Priority),
        QByteArray::number(qint64(mail.Attachments.size())),
        mail.FromAddress,
        mail.Subject,
        FormatDayNumber(mail.MailDate),
        mail.ToAddress,
        mail.Folder,
        mail.MailId,
        QByteArray(mail.Answered ? "T" : "F"),
    };
    LockGuard queueLock(locks_.newMailQueue);
    d->newMailQueue.append(rec);
    return true;
}

bool MailStore::TakeNewMailHead(ByteLines& tenLines)
{
    LockGuard queueLock(locks_.newMailQueue);
    if (d->newMailQueue.size() < 10)
        return false;
    tenLines = d->newMailQueue.mid(0, 10);
    d->newMailQueue.remove(0, 10);
    return true;
}

int MailStore::newMailQueueCount() const
{
    LockGuard queueLock(locks_.newMailQueue);
    return int(d->newMailQueue.size() / 10);
}

void MailStore::ClearNewMailQueue()
{
    LockGuard queueLock(locks_.newMailQueue);
    d->newMailQueue.clear();
}

// ---- Rewrites ------------------------------------------------------------------------------

struct MailStoreRewrite::Impl {
    bool indexLocked = false;
    bool fileLocked = false;
    int newFd = -1;
    qint64 newSize = 0;
    RecordList newRecords;  // newest first, as added
    bool committed = false;
    int oldFd = -1;  // the replaced Mail.dat, freed once the locks are released
    qint64 kickedTo = 0;  // Mail.new bytes up to here are on their way to the disk
    // Copy buffers, made once per rewrite (not once per area).
    std::vector<char> copyBuf;
    // Read window over the old Mail.dat and the bytes of Mail.new not yet written.
    std::vector<char> window;
    qint64 winStart = 0;
    size_t winLen = 0;
    std::unique_ptr<char[]> pending;  // kRewriteWindow bytes, made at the first write
    size_t pendingLen = 0;
    // A full write buffer goes to the disk on a thread of its own while the walk fills the other
    // one; the write's errno (0: written) is collected before the next one and at Commit.
    std::unique_ptr<char[]> spare;
    std::future<int> inFlight;
    int waitWrite()
    {
        return inFlight.valid() ? inFlight.get() : 0;
    }
    // Areas copied as stored that follow each other in the old file are copied as one run.
    qint64 runOldStart = 0, runNewStart = 0, runLen = 0;
    bool kernelCopy = true;  // copy_file_range works between the two files
    // The re-keying sum per chunk position for the last key pair.
    quint8 delta[kMailChunkSize] = {};
    QByteArray deltaFrom, deltaTo;
    bool deltaReady = false;
};

std::unique_ptr<MailStoreRewrite> MailStore::BeginRewrite(QString* error)
{
    auto refuse = [&](const QString& why) -> std::unique_ptr<MailStoreRewrite> {
        if (error)
            *error = why;
        return nullptr;
    };
    locks_.mailIndex.lock();
    std::unique_ptr<MailStoreRewrite> rw(new MailStoreRewrite(*this));
    rw->d->indexLocked = true;
    if (d->fd < 0)
        return refuse(QStringLiteral("the mail store is not open"));
    // The pending count is read while MailFileLock is held: a store that counted itself in
    // before this point is seen here, and one that counts itself in later waits for the lock and
    // appends to the new file.
    locks_.mailFile.lock();
    rw->d->fileLocked = true;
    if (pending_.load() > 0)
        return refuse(QStringLiteral("a mail is being stored; try again when it is done"));
    if (transfers_.load() > 0)
        return refuse(QStringLiteral("a mail check or a send is under way; try again when it is done"));
    // Fold the journal into MailHead.dat first, so that nothing but the rewrite's own result can
    // be replayed afterwards.
    if (dirty_.load() || Exists(journalPath())) {
        const WriteResult saved = SaveMailIndex();
        if (!saved)
            return refuse(saved.error);
        if (Exists(journalPath()))
            return refuse(QStringLiteral("the unread marks of new mails could not be saved"));
    }
    rw->oldSize_ = FileSize(d->fd);
    const QString work = dataFolder_ + QStringLiteral("Mail.new");
    rw->d->newFd = OpenPrivate(work, O_RDWR | O_CREAT | O_TRUNC);
    if (rw->d->newFd < 0)
        return refuse(ErrnoText("cannot create", work));
    return rw;
}

MailStoreRewrite::MailStoreRewrite(MailStore& store) : d(std::make_unique<Impl>()), store_(store) {}

MailStoreRewrite::~MailStoreRewrite()
{
    d->waitWrite();
    if (d->newFd >= 0)
        ::close(d->newFd);
    if (!d->committed) {
        QFile::remove(store_.dataFolder() + QStringLiteral("Mail.new"));
    }
    if (d->fileLocked)
        store_.locks_.mailFile.unlock();
    if (d->indexLocked)
        store_.locks_.mailIndex.unlock();
    store_.d->releaseLater(d->oldFd);
}

QList<const MailRecord*> MailStoreRewrite::oldRecords() const
{
    QList<const MailRecord*> out;
    out.reserve(qsizetype(store_.d->records.size()));
    for (auto it = store_.d->records.rbegin(); it != store_.d->records.rend(); ++it)
        out.append(it->get());
    return out;
}

namespace {
// The rewrite reads the old file through a window of this size and writes Mail.new through a
// buffer of this size: a few large system calls in place of two small ones per area.
constexpr qint64 kRewriteWindow = qint64(8) << 20;
constexpr qint64 kRewriteLookAhead = qint64(1) << 20;  // a light copy follows its full copy
// Written parts of a new file are handed to the disk every this many bytes while the copy goes
// on, so the closing fsync finds little left to do and copying and writing overlap.
constexpr qint64 kWritebackStep = qint64(8) << 20;
// The largest in-kernel copy made in one call, so the writeback can start between calls.
constexpr qint64 kKernelCopyStep = qint64(32) << 20;

// Starts the writeback of `fd` from `kickedTo` up to `writtenTo` once enough has gathered
// (or at once with `all`). It does not wait for the disk; the final fsync still does.
void KickWriteback(int fd, qint64& kickedTo, qint64 writtenTo, bool all = false)
{
    if (writtenTo - kickedTo < (all ? 1 : kWritebackStep))
        return;
    ::sync_file_range(fd, kickedTo, writtenTo - kickedTo, SYNC_FILE_RANGE_WRITE);
    kickedTo = writtenTo;
}

// dst[j] = src[j] + delta[j] (mod 256) for one chunk of `len` <= 500 bytes, 16 bytes a step.
void AddChunkDelta(const char* src, char* dst, int len, const quint8* delta)
{
    typedef quint8 Bytes16 __attribute__((vector_size(16)));
    int j = 0;
    for (; j + 16 <= len; j += 16) {
        Bytes16 a, b;
        std::memcpy(&a, src + j, 16);
        std::memcpy(&b, delta + j, 16);
        a += b;
        std::memcpy(dst + j, &a, 16);
    }
    for (; j < len; ++j)
        dst[j] = char(quint8(src[j]) + delta[j]);
}
}  // namespace

bool MailStoreRewrite::ReadOld(qint64 at, char* p, qint64 n)
{
    Impl& x = *d;
    while (n > 0) {
        if (at >= x.winStart && at < x.winStart + qint64(x.winLen)) {
            const qint64 k = std::min<qint64>(n, x.winStart + qint64(x.winLen) - at);
            std::memcpy(p, x.window.data() + (at - x.winStart), size_t(k));
            at += k;
            p += k;
            n -= k;
            continue;
        }
        if (n >= kRewriteWindow)
            return ReadAll(store_.d->fd, p, n, at);
        if (x.window.empty())
            x.window.resize(size_t(kRewriteWindow));
        // Walking forwards the window starts at the request; walking backwards it ends a little
        // past it (a light copy follows its full copy).
        qint64 ws = at;
        if (x.winLen > 0 && at < x.winStart)
            ws = std::min(at, std::max<qint64>(0, at + n + kRewriteLookAhead - kRewriteWindow));
        const qint64 wl = std::min<qint64>(kRewriteWindow, oldSize_ - ws);
        if (wl < n + (at - ws) || !ReadAll(store_.d->fd, x.window.data(), wl, ws)) {
            x.winLen = 0;
            return false;
        }
        x.winStart = ws;
        x.winLen = size_t(wl);
    }
    return true;
}

const char* MailStoreRewrite::OldSpan(qint64 at, qint64 n)
{
    Impl& x = *d;
    if (at >= x.winStart && at < x.winStart + qint64(x.winLen))
        return x.window.data() + (at - x.winStart);
    if (x.window.empty())
        x.window.resize(size_t(kRewriteWindow));
    const qint64 wl = std::min<qint64>(kRewriteWindow, oldSize_ - at);
    if (wl < std::min(n, kRewriteWindow) || !ReadAll(store_.d->fd, x.window.data(), wl, at)) {
        x.winLen = 0;
        return nullptr;
    }
    x.winStart = at;
    x.winLen = size_t(wl);
    return x.window.data();
}

bool MailStoreRewrite::WriteNew(const char* p, qint64 n)
{
    Impl& x = *d;
    if (x.runLen > 0 && !FlushRun())
        return false;
    if (qint64(x.pendingLen) + n > kRewriteWindow && !FlushNew())
        return false;
    if (n >= kRewriteWindow) {
        if (!WriteAll(x.newFd, p, n, x.newSize))
            return false;
    } else {
        std::memcpy(NewSpan(n), p, size_t(n));
    }
    x.newSize += n;
    return true;
}

char* MailStoreRewrite::NewSpan(qint64 n)
{
    Impl& x = *d;
    if (!x.pending)
        x.pending.reset(new char[size_t(kRewriteWindow)]);
    char* p = x.pending.get() + x.pendingLen;
    x.pendingLen += size_t(n);
    return p;
}

bool MailStoreRewrite::FlushNew()
{
    Impl& x = *d;
    if (x.pendingLen == 0)
        return true;
    const qint64 n = qint64(x.pendingLen);
    const qint64 at = x.newSize - n;
    x.pendingLen = 0;
    if (const int e = x.waitWrite()) {
        errno = e;
        return false;
    }
    if (!x.spare)
        x.spare.reset(new char[size_t(kRewriteWindow)]);
    std::swap(x.pending, x.spare);
    const int fd = x.newFd;
    const char* buf = x.spare.get();
    auto write = [fd, buf, n, at]() -> int {
        if (!WriteAll(fd, buf, n, at))
            return errno ? errno : EIO;
        ::sync_file_range(fd, at, n, SYNC_FILE_RANGE_WRITE);  // on its way to the disk now
        return 0;
    };
    try {
        x.inFlight = std::async(std::launch::async, write);
    } catch (const std::system_error&) {
        if (const int e = write()) {  // no thread to be had: written here
            errno = e;
            return false;
        }
    }
    return true;
}

bool MailStoreRewrite::FinishWrites()
{
    if (!FlushRun() || !FlushNew())
        return false;
    if (const int e = d->waitWrite()) {
        errno = e;
        return false;
    }
    return true;
}

bool MailStoreRewrite::FlushRun()
{
    Impl& x = *d;
    if (x.runLen == 0)
        return true;
    qint64 from = x.runOldStart, to = x.runNewStart, left = x.runLen;
    x.runLen = 0;
    // In-kernel copy first (the bytes never pass through this process); reads and writes where
    // the file system does not offer it.
    while (left > 0 && x.kernelCopy) {
        loff_t inOff = from, outOff = to;
        const ssize_t n = ::copy_file_range(store_.d->fd, &inOff, x.newFd, &outOff,
                                            size_t(std::min(left, kKernelCopyStep)), 0);
        if (n <= 0) {
            if (n < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
                return false;
            x.kernelCopy = false;
            break;
        }
        from += n;
        to += n;
        left -= n;
        KickWriteback(x.newFd, x.kickedTo, to);
    }
    std::vector<char>& buf = x.copyBuf;
    if (left > 0 && buf.empty())
        buf.resize(size_t(kRewriteWindow));  // read past the window, straight into this buffer
    while (left > 0) {
        const qint64 n = std::min<qint64>(qint64(buf.size()), left);
        if (!ReadOld(from, buf.data(), n) || !WriteAll(x.newFd, buf.data(), n, to))
            return false;
        from += n;
        to += n;
        left -= n;
        KickWriteback(x.newFd, x.kickedTo, to);
    }
    return true;
}

bool MailStoreRewrite::CopyAreaAsStored(qint64 start, qint64 chunks, qint32 remainder, qint64& newStart,
                                        qint64& newEnd, QString* error)
{
    if (!AreaFits(start, chunks, remainder, oldSize_, error))
        return false;
    const qint64 length = 2 * kMailMarkerSize + chunks * kMailChunkSize + remainder;
    Impl& x = *d;
    bool ok = FlushNew();
    if (ok && x.runLen > 0 && start == x.runOldStart + x.runLen && x.runNewStart + x.runLen == x.newSize) {
        x.runLen += length;
    } else if (ok) {
        ok = FlushRun();
        x.runOldStart = start;
        x.runNewStart = x.newSize;
        x.runLen = length;
    }
    if (!ok) {
        if (error)
            *error = ErrnoText("cannot copy a mail into", store_.dataFolder() + QStringLiteral("Mail.new"));
        return false;
    }
    newStart = x.newSize;
    x.newSize += length;
    newEnd = x.newSize;
    return true;
}

bool MailStoreRewrite::CopyAreaRekeyed(qint64 start, qint64 chunks, qint32 remainder, const QByteArray& fromKey,
                                       const QByteArray& toKey, qint64& newStart, qint64& newEnd, QString* error)
{
    if (!AreaFits(start, chunks, remainder, oldSize_, error))
        return false;
    const qint64 length = chunks * kMailChunkSize + remainder;
    newStart = d->newSize;
    auto bad = [&]() {
        if (error)
            *error = ErrnoText("cannot copy a mail into", store_.dataFolder() + QStringLiteral("Mail.new"));
        return false;
    };
    Impl& x = *d;
    // Fresh markers and the chunks go straight into the write buffer; the chunks are read
    // straight out of the read window: no copy in between.
    auto marker = [&](char fill) {
        if (x.runLen > 0 && !FlushRun())
            return false;
        if (qint64(x.pendingLen) + kMailMarkerSize > kRewriteWindow && !FlushNew())
            return false;
        std::memset(NewSpan(kMailMarkerSize), fill, kMailMarkerSize);
        x.newSize += kMailMarkerSize;
        return true;
    };
    if (!marker(0x00))
        return bad();
    // Taking one key off and putting the other on is one byte addition per position of the
    // chunk (stored = plain - key): the clear text exists only in this sum, never in a buffer.
    if (!x.deltaReady || x.deltaFrom != fromKey || x.deltaTo != toKey) {
        for (int j = 0; j < kMailChunkSize; ++j) {
            const quint8 off = fromKey.isEmpty() ? 0 : quint8(fromKey[j % fromKey.size()]);
            const quint8 on = toKey.isEmpty() ? 0 : quint8(toKey[j % toKey.size()]);
            x.delta[j] = quint8(off - on);
        }
        x.deltaFrom = fromKey;
        x.deltaTo = toKey;
        x.deltaReady = true;
    }
    const qint64 from = start + kMailMarkerSize;
    for (qint64 done = 0; done < length;) {
        // As much as both the window and the write buffer hold, in whole chunks but for the last.
        const char* src = OldSpan(from + done, length - done);
        if (!src)
            return bad();
        if (qint64(x.pendingLen) + kMailChunkSize > kRewriteWindow && !FlushNew())
            return bad();
        qint64 n = std::min({length - done, x.winStart + qint64(x.winLen) - (from + done),
                             kRewriteWindow - qint64(x.pendingLen)});
        if (n < length - done)
            n -= n % kMailChunkSize;
        if (n <= 0) {
            // Less than a chunk left in the window: start it afresh at this chunk.
            x.winLen = 0;
            continue;
        }
        char* dst = NewSpan(n);
        for (qint64 off = 0; off < n; off += kMailChunkSize)
            AddChunkDelta(src + off, dst + off, int(std::min<qint64>(kMailChunkSize, n - off)), x.delta);
        x.newSize += n;
        done += n;
    }
    if (!marker(0x01))
        return bad();
    newEnd = d->newSize;
    return true;
}

bool MailStoreRewrite::CopyRecordAsStored(TMailFile& mail, QString* error)
{
    qint64 s = 0, e = 0;
    if (!CopyAreaAsStored(mail.FullStart, mail.FullChunks, mail.FullRemainder, s, e, error))
        return false;
    const bool sameLight = mail.LightStart == mail.FullStart;
    if (sameLight) {
        mail.LightStart = s;
    } else {
        qint64 ls = 0, le = 0;
        if (!CopyAreaAsStored(mail.LightStart, mail.LightChunks, mail.LightRemainder, ls, le, error))
            return false;
        mail.LightStart = ls;
    }
    mail.FullStart = s;
    mail.FullEnd = e;
    AddRecord(mail);
    return true;
}

void MailStoreRewrite::AddRecord(TMailFile& mail)
{
    AddRecord(mail, store_.programPassword());
}

void MailStoreRewrite::AddRecord(TMailFile& mail, const QByteArray& lineKey)
{
    CleanTextFields(mail);
    d->newRecords.push_back(MailRecordCodec::encode(mail, lineKey, false));
}

int MailStoreRewrite::newRecordCount() const
{
    return int(d->newRecords.size());
}

namespace {
std::function<void(MailStoreRewrite::CommitStep)>& CommitObserver()
{
    static std::function<void(MailStoreRewrite::CommitStep)> observer;
    return observer;
}
void NotifyCommitStep(MailStoreRewrite::CommitStep step)
{
    if (CommitObserver())
        CommitObserver()(step);
}
}  // namespace

void MailStoreRewrite::setCommitObserver(std::function<void(CommitStep)> observer)
{
    CommitObserver() = std::move(observer);
}

void MailStore::WaitForReleasedFiles()
{
    d->waitForReleases();
}

WriteResult MailStore::CopyMailDatTo(const QString& target)
{
    WriteResult r;
    auto fail = [&](const QString& why) {
        r.ok = false;
        r.error = why;
        return r;
    };
    LockGuard fileLock(locks_.mailFile);
    if (d->fd < 0)
        return fail(QStringLiteral("the mail store is not open"));
    const QString work = target + QStringLiteral(".copy");
    QFile::remove(work);
    const int out = OpenPrivate(work, O_RDWR | O_CREAT | O_TRUNC);
    if (out < 0)
        return fail(ErrnoText("cannot create", work));
    const qint64 size = FileSize(d->fd);
    std::vector<char> buf;
    bool kernelCopy = true;
    qint64 kickedTo = 0;
    bool ok = size >= 0;
    qint64 pos = 0;
    while (ok && pos < size) {
        // Skip holes: only the written parts of a sparse body file are copied.
        off_t data = ::lseek(d->fd, pos, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break;  // only a hole is left
            data = pos;  // no hole support: copy everything
        }
        off_t hole = ::lseek(d->fd, data, SEEK_HOLE);
        if (hole < 0 || hole > size)
            hole = size;
        for (qint64 at = data; ok && at < hole;) {
            // In the kernel where the file system offers it, else through a large buffer; the
            // copied part is handed to the disk as the copy goes on.
            qint64 n = 0;
            if (kernelCopy) {
                loff_t inOff = at, outOff = at;
                const ssize_t k = ::copy_file_range(d->fd, &inOff, out, &outOff,
                                                    size_t(std::min(hole - at, kKernelCopyStep)), 0);
                if (k > 0) {
                    n = k;
                } else if (k < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
                    ok = false;
                    break;
                } else {
                    kernelCopy = false;
                    continue;
                }
            } else {
                if (buf.empty())
                    buf.resize(size_t(kRewriteWindow));
                n = std::min<qint64>(qint64(buf.size()), hole - at);
                ok = ReadAll(d->fd, buf.data(), n, at) && WriteAll(out, buf.data(), n, at);
            }
            at += n;
            if (kickedTo < data)
                kickedTo = data;
            KickWriteback(out, kickedTo, at);
        }
        pos = hole;
    }
    if (ok)
        ok = ::ftruncate(out, size) == 0 && ::fsync(out) == 0;
    const QString why = ok ? QString() : ErrnoText("cannot copy the mail file to", work);
    ::close(out);
    if (!ok) {
        QFile::remove(work);
        return fail(why);
    }
    // An older copy the rename replaces is freed on the store's thread, not in this wait.
    const int replaced = ::open(QFile::encodeName(target).constData(), O_RDONLY | O_CLOEXEC);
    r = CommitWorkFile(work, target);
    if (!r)
        QFile::remove(work);
    d->releaseLater(replaced);
    return r;
}

WriteResult MailStoreRewrite::Commit(const std::optional<QByteArray>& newPassword)
{
    MailStore& s = store_;
    WriteResult r;
    const QString folder = s.dataFolder();
    const QString bodyNew = folder + QStringLiteral("Mail.new");
    const QString headNew = s.mailHeadNewPath();
    const QString swap = folder + QLatin1String(kSwapMarker);
    auto fail = [&](const QString& why) {
        r.ok = false;
        r.error = why;
        return r;
    };
    if (d->committed || d->newFd < 0)
        return fail(QStringLiteral("the rewrite is no longer open"));
    if (s.d->session && s.d->session->startupAborted())
        return fail(QStringLiteral("the start-up was aborted; nothing is saved"));

    // 1. Both work files complete and on disk.
    if (!FinishWrites())
        return fail(ErrnoText("cannot write", bodyNew));
    NotifyCommitStep(CommitStep::BodyWritten);
    if (::fsync(d->newFd) != 0)
        return fail(ErrnoText("cannot write", bodyNew));
    ::close(d->newFd);
    d->newFd = -1;
    QByteArray index;
    {
        qsizetype total = 0;
        for (const auto& rec : d->newRecords)
            total += rec->storedBytes().size();
        index.reserve(total);
        for (const auto& rec : d->newRecords)
            index.append(rec->storedBytes());
    }
    r = WriteAndSyncFile(headNew, index);
    if (!r) {
        QFile::remove(headNew);
        return r;
    }
    NotifyCommitStep(CommitStep::IndexWritten);
    // 2. The marker says: both work files are complete; a load finishes the swap.
    r = WriteAndSyncFile(swap, QByteArray("Mail.new MailHeadNew.dat\r\n"));
    if (!r) {
        QFile::remove(headNew);
        QFile::remove(swap);
        return r;
    }
    SyncFolder(folder);
    NotifyCommitStep(CommitStep::MarkerWritten);
    // 3. The renames.
    r = CommitWorkFile(bodyNew, s.mailDatPath());
    if (!r) {
        QFile::remove(swap);
        QFile::remove(headNew);
        return r;
    }
    d->committed = true;
    NotifyCommitStep(CommitStep::BodyRenamed);
    const WriteResult headRenamed = CommitWorkFile(headNew, s.mailHeadPath());
    if (headRenamed)
        NotifyCommitStep(CommitStep::IndexRenamed);
    // From here Mail.dat is the new file: the memory index must be the new one, whatever else.
    // The old file's descriptor is closed (and its blocks freed) after the locks are released.
    d->oldFd = s.d->fd;
    s.d->fd = OpenPrivate(s.mailDatPath(), O_RDWR | O_CREAT);
    RecordList list;
    list.reserve(d->newRecords.size());
    for (auto it = d->newRecords.rbegin(); it != d->newRecords.rend(); ++it)
        list.push_back(std::move(*it));
    d->newRecords.clear();
    s.d->install(std::move(list));
    s.d->damagedTail.clear();
    if (newPassword)
        s.password_ = *newPassword;
    if (headRenamed) {
        QFile::remove(swap);
        s.d->closeJournal();
        QFile::remove(s.journalPath());
        SyncFolder(folder);
        s.dirty_ = false;
        r = WriteResult();
    } else {
        // The marker stays: the next load finishes the index rename; a later save also does.
        s.dirty_ = true;
        r = headRenamed;
    }
    if (s.d->fd < 0)
        return fail(ErrnoText("cannot open", s.mailDatPath()));
    s.d->lastSave = r;
    return r;
}

}  // namespace vexo
