#pragma once
// The bytes of a message as the MIME parser is given them. A header block the parser would
// misread is repaired for the parse only (the stored copy stays as it came):
// - NUL bytes in the message's header lines are dropped, so that a value goes on past them;
// - where the header ends without a blank line (a mail with no header at all, or with its body
//   right after the last header line), a blank line is put in before the first line that is no
//   header line and no later header line follows, so that every line of the body stays body.
// Offsets the parser reports in the repaired bytes map back to offsets of the source.

#include <QByteArray>
#include <QList>

namespace vexo {

struct PreparedSource {
    QByteArray bytes;  // the source itself, or its repaired copy

    // One repair, in source order: at source offset `pos`, `removed` NUL bytes dropped and
    // `inserted` bytes put in.
    struct Edit {
        qsizetype pos = 0;
        qsizetype removed = 0;
        qsizetype inserted = 0;
    };
    QList<Edit> edits;

    // The source offset of an offset in `bytes`; -1 for a byte that was put in.
    qint64 toSource(qint64 offset) const;
    // The source again from the repaired bytes (`repaired` holds what `bytes` held).
    QByteArray sourceFrom(const char* repaired, qsizetype length) const;
};

PreparedSource PrepareMessageSource(const QByteArray& source);

// True when the line (without its line break) starts a header field: a name of printable
// characters other than ":", blanks allowed before the ":".
bool IsHeaderFieldLine(const char* line, qsizetype length);

// The end of the header field that starts at `pos` (after its last continuation line and its line
// break), or `pos` when no field starts there.
qsizetype HeaderFieldEnd(const QByteArray& source, qsizetype pos);

}  // namespace vexo
