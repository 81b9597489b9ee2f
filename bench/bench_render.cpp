// Renders 1,000 synthetic mails (plain, HTML, alternative, related with pictures, attachments,
// several charsets and a few hostile ones) into a scratch profile and prints the throughput and
// the slowest mail relative to its size.

#include "lib/bench_util.h"
#include "core/render/render.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vexo;

namespace {

// MakeMail builds all the mails in memory from a generator with a fixed seed; only then does main
// render them one after the other into one scratch folder, so building them is outside the
// timings. A mail's index alone picks its shape, while the generator fills in sizes and contents.
// The times go into a vector parallel to the mails, and the reports after the loop join the two by
// index. The order of generator calls is part of the input: one call more or less changes the
// mails that follow.
QByteArray Words(QRandomGenerator& rng, int bytes)
{
    // None of the words holds "=" or a byte above 0x7F, so the text can go as it is into parts of
    // any charset used here, and into the quoted-printable part without escaping.
    static const char* words[] = {"mail", "store", "render", "message", "hello", "world", "zip",
                                  "picture", "attachment", "folder", "charset", "text", "line"};
    QByteArray out;
    int col = 0;
    // The size is a lower limit: the loop ends with the word that reaches it, so 2000 gives 2000
    // to 2011 bytes (1999, the 10 letters of "attachment" and a line break).
    while (out.size() < bytes) {
        const char* w = words[rng.bounded(int(std::size(words)))];
        out += w;
        col += int(strlen(w)) + 1;
        // Checked after the word is added, with its separator counted: a line that stood at 70 can
        // still take 10 letters, which makes 80 characters the longest.
        if (col > 70) {
            out += "\r\n";
            col = 0;
        } else {
            out += ' ';
        }
    }
    return out;
}

// Cuts the Base64 text into lines of 76 characters, the limit MIME sets, each holding 57 bytes of
// data. The last line gets its CRLF too, so a boundary appended directly after it starts on its
// own line. Empty data gives an empty result.
QByteArray Base64Lines(const QByteArray& data)
{
    const QByteArray b = data.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < b.size(); i += 76)
        out += b.mid(i, 76) + "\r\n";
    return out;
}

QByteArray Binary(QRandomGenerator& rng, int bytes)
{
    // Skips the zero fill, which is allowed only because the loop below writes every byte.
    QByteArray out(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i)
        out[i] = char(rng.bounded(256));
    return out;
}

// The kind has to be a string literal: the struct keeps just the pointer, which stays valid when
// the mail is copied or the vector grows.
struct Mail {
    QByteArray source;
    bool hasAttachments = false;
    const char* kind = "";
};

// Chooses the shape from n: the last digit gives 0-2 plain, 3 koi8-r, 4-5 alternative, 6-7 related
// and 8-9 attachment, except for the hostile numbers. A new kind also needs an entry in the list
// of the median report in main, or it is missing there.
Mail MakeMail(QRandomGenerator& rng, int n)
{
    // The head ends without the blank line, because each shape still adds its own Content-Type and
    // then closes the header itself. The subject is an encoded word, with "_" for a space.
    const QByteArray head = "From: a@example.com\r\nTo: b@example.com\r\nSubject: =?utf-8?q?Mail_" +
        QByteArray::number(n) + "_=C3=A9?=\r\nMIME-Version: 1.0\r\n";
    const int kind = n % 10;
    Mail m;
    // In a run of 1,000 this takes 249 (long header), 499 (1000 deep), 749 (broken) and 999 (5000
    // pictures), each once. They all end in 9, so they come out of the attachment share, which
    // leaves 196 of 200.
    if (n % 250 == 249) {
        // Hostile: a 100,000-byte header, a part nested 1,000 deep, a broken boundary, thousands
        // of pictures of one name.
        if (n == 999) {
            // The link names "a" while the ids run from a0 to a4999: the link is a prefix of each
            // id and equal to none.
            QByteArray src = head + "Content-Type: multipart/related; boundary=\"r\"\r\n\r\n--r\r\n"
                "Content-Type: text/html\r\n\r\n<img src=\"cid:a\">\r\n";
            for (int i = 0; i < 5000; ++i)
                src += "--r\r\nContent-Type: image/png; name=\"a.png\"\r\nContent-ID: <a" + QByteArray::number(i) +
                    ">\r\n\r\nxx\r\n";
            m.source = src + "--r--\r\n";
            m.hasAttachments = true;
            m.kind = "5000 pictures";
        } else if (n % 3 == 0) {
            m.source = head + "X-Long: " + QByteArray(100000, 'x') + "\r\nContent-Type: text/plain\r\n\r\n" + Words(rng, 2000);
            m.kind = "long header";
        } else if (n % 3 == 1) {
            QByteArray deep = head;
            // Each round opens a multipart inside the one before and none is ever closed, so the
            // HTML part sits below 1,000 unfinished levels.
            for (int i = 0; i < 1000; ++i)
                deep += "Content-Type: multipart/mixed; boundary=\"b" + QByteArray::number(i) + "\"\r\n\r\n--b" +
                    QByteArray::number(i) + "\r\n";
            m.source = deep + "Content-Type: text/html\r\n\r\n<p>deep</p>\r\n";
            m.kind = "1000 deep";
        } else {
            // The header announces boundary x but the body starts with y, so no part can be found;
            // the long runs of "<" and "&" around "cid:" are input for code that scans for tags,
            // links or entities.
            m.source = head + "Content-Type: multipart/related; boundary=\"x\"\r\n\r\n--y\r\n" +
                QByteArray(50000, '<') + "cid:" + QByteArray(50000, '&');
            m.kind = "broken";
        }
        return m;
    }
    if (kind < 3) {
        m.source = head + "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
            Words(rng, 2000 + rng.bounded(20000));
        m.kind = "plain";
    } else if (kind == 3) {
        m.source = head + "Content-Type: text/plain; charset=koi8-r\r\n\r\n\xF0\xD2\xC9\xD7\xC5\xD4\r\n" +
            Words(rng, 4000);
        m.kind = "koi8-r";
    } else if (kind < 6) {
        // The HTML part is quoted-printable, hence "=3D" for each equals sign of the markup and
        // "=E9" for the one accented letter in iso-8859-1.
        m.source = head + "Content-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n--alt\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n\r\n" + Words(rng, 5000) +
            "\r\n--alt\r\nContent-Type: text/html; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
            "<html><head><meta http-equiv=3D\"Content-Type\" content=3D\"text/html; charset=3Diso-8859-1\"></head><body><p>" +
            Words(rng, 10000 + rng.bounded(30000)) + "caf=E9</p></body></html>\r\n--alt--\r\n";
        m.kind = "alternative";
    } else if (kind < 8) {
        QByteArray src = head + "Content-Type: multipart/related; boundary=\"rel\"\r\n\r\n--rel\r\n"
            "Content-Type: text/html; charset=utf-8\r\n\r\n<html><body>";
        // One to four pictures. Both loops must run to the same number, as each cid link in the
        // HTML needs the part with the matching Content-ID.
        const int pictures = 1 + rng.bounded(4);
        for (int i = 0; i < pictures; ++i)
            src += "<img src=\"cid:pic" + QByteArray::number(i) + "@x\">";
        src += Words(rng, 8000) + "</body></html>\r\n";
        for (int i = 0; i < pictures; ++i)
            src += "--rel\r\nContent-Type: image/png; name=\"image00" + QByteArray::number(i) +
                ".png\"\r\nContent-Transfer-Encoding: base64\r\nContent-ID: <pic" + QByteArray::number(i) +
                "@x>\r\n\r\n" + Base64Lines(Binary(rng, 20000 + rng.bounded(40000)));
        m.source = src + "--rel--\r\n";
        m.hasAttachments = true;
        m.kind = "related";
    } else {
        m.source = head + "Content-Type: multipart/mixed; boundary=\"mix\"\r\n\r\n--mix\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n\r\n" + Words(rng, 3000) +
            "\r\n--mix\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\n"
            "Content-Disposition: attachment; filename=\"report.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
            Base64Lines(Binary(rng, 50000 + rng.bounded(200000))) + "--mix--\r\n";
        m.hasAttachments = true;
        m.kind = "attachment";
    }
    return m;
}

}  // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? atoi(argv[1]) : 1000;
    QRandomGenerator rng(4711);
    std::vector<Mail> mails;
    qint64 totalBytes = 0;
    for (int i = 0; i < count; ++i) {
        mails.push_back(MakeMail(rng, i));
        totalBytes += mails.back().source.size();
    }
    bench::ScratchFolder profile;
    RenderContext ctx{profile.path(), nullptr, QString()};

    // One mail first, so that one-time set-up (the MIME library, the converters) is not counted.
    RenderMail("Content-Type: text/plain\r\n\r\nwarm up\r\n", TMailFile(), "Mail.html", 0, nullptr, ctx);

    std::vector<double> seconds(mails.size());
    QElapsedTimer all;
    all.start();
    for (size_t i = 0; i < mails.size(); ++i) {
        // A new record for each mail, so that no attachment entry is carried over; it is filled
        // before the mail's own timer starts.
        TMailFile record;
        if (mails[i].hasAttachments)
            record.Attachments = {"x"};
        QElapsedTimer t;
        t.start();
        QStringList saved;
        RenderMail(mails[i].source, record, "Mail.html", CidLinkTempFolder, &saved, ctx);
        seconds[i] = double(t.nsecsElapsed()) / 1e9;
    }
    const double total = double(all.nsecsElapsed()) / 1e9;

    // The slowest mail against its size's share of the whole run.
    size_t worst = 0;
    double worstRatio = 0;
    size_t slowest = 0;
    for (size_t i = 0; i < mails.size(); ++i) {
        // The time the mail would take at the average speed of the run. With 1 % of the bytes in a
        // run of 2 s the share is 20 ms, so a mail that took 60 ms has the ratio 3.
        const double share = total * double(mails[i].source.size()) / double(totalBytes);
        const double ratio = seconds[i] / share;
        if (ratio > worstRatio) {
            worstRatio = ratio;
            worst = i;
        }
        if (seconds[i] > seconds[slowest])
            slowest = i;
    }
    bench::PrintFigure("render_mails", double(mails.size()), "mails");
    bench::PrintFigure("render_total_bytes", double(totalBytes) / 1e6, "MB");
    bench::PrintFigure("render_seconds", total, "s");
    bench::PrintFigure("render_throughput", double(totalBytes) / 1e6 / total, "MB/s");
    bench::PrintFigure("render_slowest_mail_ms", seconds[slowest] * 1e3, "ms");
    bench::PrintFigure("render_slowest_mail_kb", double(mails[slowest].source.size()) / 1e3, "KB");
    std::printf("render_slowest_mail_kind: %s\n", mails[slowest].kind);
    bench::PrintFigure("render_worst_time_over_size_share", worstRatio, "x");
    std::printf("render_worst_ratio_mail_kind: %s (%.1f KB, %.2f ms)\n", mails[worst].kind,
                double(mails[worst].source.size()) / 1e3, seconds[worst] * 1e3);
    std::vector<size_t> order(mails.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Sorts by seconds per byte, highest first. The ratio above is this value times a constant of
    // the run, so both rank the mails alike.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return seconds[a] / double(mails[a].source.size()) > seconds[b] / double(mails[b].source.size());
    });
    for (size_t k = 0; k < 5 && k < order.size(); ++k) {
        const size_t i = order[k];
        std::printf("render_high_ratio_%zu: %s %.1f KB %.2f ms (%.1fx)\n", k, mails[i].kind,
                    double(mails[i].source.size()) / 1e3, seconds[i] * 1e3,
                    seconds[i] / (total * double(mails[i].source.size()) / double(totalBytes)));
    }
    // Median time per kind.
    for (const char* kind : {"plain", "koi8-r", "alternative", "related", "attachment", "long header", "1000 deep", "broken", "5000 pictures"}) {
        std::vector<double> v;
        double bytes = 0;
        // Compares as std::string, since two char pointers would be compared by address and not by
        // text.
        for (size_t i = 0; i < mails.size(); ++i)
            if (std::string(mails[i].kind) == kind) {
                v.push_back(seconds[i]);
                bytes += double(mails[i].source.size());
            }
        // A short run may lack a kind; without this the median would index an empty vector.
        if (v.empty())
            continue;
        std::sort(v.begin(), v.end());
        // With an even count this takes the upper of the two middle values, such as the third of
        // four.
        std::printf("render_median_ms_%s: %.3f ms (%zu mails, %.1f KB average)\n", kind, v[v.size() / 2] * 1e3,
                    v.size(), bytes / double(v.size()) / 1e3);
    }
    bench::PrintFigure("render_peak_memory", double(bench::PeakMemoryKiB()) / 1024.0, "MiB");
    return 0;
}
