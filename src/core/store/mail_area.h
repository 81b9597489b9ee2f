#pragma once
// The place of one stored copy of a mail in Mail.dat, and the layout constants of that file.
//
// An area that begins at S holds a head marker (500 bytes of 0x00), n chunks of 500 source bytes,
// the last r source bytes (0 <= r < 500) and a tail marker (500 bytes of 0x01); it ends at
// E = S + 1000 + 500 n + r. An index record names two areas this way: its full copy and its light
// copy.

#include <QtGlobal>

#include <limits>

namespace vexo {

inline constexpr int kMailChunkSize = 500;
inline constexpr int kMailMarkerSize = 500;

struct MailArea {
    qint64 start = 0;
    qint64 chunks = 0;
    qint32 remainder = 0;

    // Numbers that describe an area at all: none negative, a remainder short of a chunk, and an
    // end that a 64-bit offset can hold.
    constexpr bool valid() const
    {
        return start >= 0 && chunks >= 0 && remainder >= 0 && remainder < kMailChunkSize
            && chunks <= (std::numeric_limits<qint64>::max() - start - 2 * kMailMarkerSize - kMailChunkSize)
                / kMailChunkSize;
    }
    // The number of source bytes. Only for a valid() area.
    constexpr qint64 sourceLength() const { return chunks * kMailChunkSize + remainder; }
    // Where the source begins: just after the head marker.
    constexpr qint64 sourceStart() const { return start + kMailMarkerSize; }
    // The first byte after the area. Only for a valid() area.
    constexpr qint64 end() const { return start + 2 * kMailMarkerSize + sourceLength(); }
    // The one test of whether the area lies inside a file of `fileSize` bytes; every reader, the
    // copies of the rewrites and the backup, the integrity test and the repair go through it.
    constexpr bool fitsIn(qint64 fileSize) const { return valid() && end() <= fileSize; }

    // The area a source of `length` bytes takes when it is appended at `start`.
    static constexpr MailArea forSource(qint64 start, qint64 length)
    {
        return MailArea{start, length / kMailChunkSize, qint32(length % kMailChunkSize)};
    }

    constexpr bool operator==(const MailArea& o) const
    {
        return start == o.start && chunks == o.chunks && remainder == o.remainder;
    }
};

}  // namespace vexo
