#pragma once
// One record of the mail index in memory: the record's scrambled lines exactly as they stand in
// MailHead.dat, plus its decoded numbers and two key hashes. Made and read by the record codec
// (mail_record_codec.h), the one place that reads a record's lines.

#include "core/store/mail_area.h"

#include <QByteArray>

namespace vexo {

inline constexpr int kMailHeadFixedLines = 22;

// The handle (a pointer) stays valid until the record is removed, the store is closed, or a
// rewrite installs a new index.
class MailRecord {
public:
    // The record's lines as stored (scrambled), each ended by CR LF: its exact bytes in the file.
    const QByteArray& storedBytes() const { return stored_; }
    int lineCount() const { return lineCount_; }
    // One stored (scrambled) line, without its CR LF; empty when `i` is out of range.
    QByteArray storedLine(int i) const;

    // Decoded numbers (0 / false when `damaged()`).
    double mailDate() const { return date_; }
    qint64 fullStart() const { return fullStart_; }
    qint64 fullEnd() const { return fullEnd_; }
    qint64 fullChunks() const { return fullChunks_; }
    qint32 fullRemainder() const { return fullRemainder_; }
    qint64 lightStart() const { return lightStart_; }
    qint64 lightChunks() const { return lightChunks_; }
    qint32 lightRemainder() const { return lightRemainder_; }
    qint64 attachmentCount() const { return attachmentCount_; }
    qint32 priority() const { return priority_; }
    bool answered() const { return answered_; }
    bool isHtml() const { return isHtml_; }
    // A number line that does not convert: lookups skip the record; the repair finds it.
    bool damaged() const { return damaged_; }
    // The areas of the full and the light copy.
    MailArea fullArea() const { return MailArea{fullStart_, fullChunks_, fullRemainder_}; }
    MailArea lightArea() const { return MailArea{lightStart_, lightChunks_, lightRemainder_}; }
    // Whether the light copy is an area of its own.
    bool hasSeparateLight() const { return lightStart_ != fullStart_; }
    // The first byte after the light copy's area (no line stores it); meaningful when the light
    // area is valid().
    qint64 lightEnd() const { return lightArea().end(); }

private:
    friend struct MailRecordCodec;
    QByteArray stored_;
    quint32 lineStart_[kMailHeadFixedLines + 1] = {};  // byte offsets of lines 0..22 in stored_
    int lineCount_ = 0;
    quint64 seq_ = 0;      // insertion order: higher is newer
    quint64 keyHash_ = 0;
    quint64 serverHash_ = 0;
    double date_ = 0;
    qint64 fullStart_ = 0, fullEnd_ = 0, fullChunks_ = 0;
    qint64 lightStart_ = 0, lightChunks_ = 0, attachmentCount_ = 0;
    qint32 fullRemainder_ = 0, lightRemainder_ = 0, priority_ = 3;
    bool answered_ = false, isHtml_ = false, damaged_ = false;
};

}  // namespace vexo
