#pragma once
// A synthetic user profile for the benchmarks: N stored mails with realistic sizes, a few percent
// with attachments (stored as full and light copy), spread over folders and accounts, under a
// program password. The store, render and upkeep benchmarks all build their profiles with it.

#include "core/store/mail_file.h"

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <functional>

namespace vexo::bench {

struct SyntheticProfileOptions {
    int mailCount = 100000;
    QByteArray programPassword = QByteArrayLiteral("bench-p\xC3\xA4ssword");
    double attachmentShare = 0.03;  // share of mails with an attachment part
    quint32 seed = 20240601;
    // Words put into a share of the mails (chosen by number, so that the mails are otherwise the
    // same as without them): the mails numbered k * markerEvery carry `bodyMarker` in their text,
    // those numbered k * markerEvery + markerEvery / 2 carry `subjectMarker` in their subject.
    // 0: none.
    int markerEvery = 0;
    QByteArray subjectMarker = QByteArrayLiteral("zanzibar");
    QByteArray bodyMarker = QByteArrayLiteral("quixotic");
    // The index is saved once at the end (as the check thread's "save once" option does).

    // When not empty: every mail goes into one of these folders (picked at random), and
    // FolderSettings.dat lists them. Otherwise the mails spread over a fixed mix of folders and no
    // FolderSettings.dat is written.
    QList<QByteArray> folders;
    // The share of mails that get an entry in UnRead.dat (none written when 0).
    double unreadShare = 0;
};

struct SyntheticProfileStats {
    int mails = 0;
    int withAttachment = 0;
    int unread = 0;
    qint64 mailDatBytes = 0;
    qint64 mailHeadBytes = 0;
    double seconds = 0;
};

// One synthetic message: headers, a text (and sometimes HTML) body, and, when asked, an
// attachment part. `head` receives the index fields a received mail would get (no offsets).
QByteArray MakeSyntheticMessage(QRandomGenerator& rng, int index, bool withAttachment, TMailFile& head,
                                const SyntheticProfileOptions* markers = nullptr);

// `count` folder paths "Folder 001" .. (`count` of them), for SyntheticProfileOptions::folders.
QList<QByteArray> SyntheticFolderNames(int count);

// Writes the profile into `dataFolder` (Mail.dat, MailHead.dat). False with the reason on failure.
bool GenerateSyntheticProfile(const QString& dataFolder, const SyntheticProfileOptions& options,
                              SyntheticProfileStats* stats = nullptr, QString* error = nullptr);

// GenerateSyntheticProfile in a child process, so that the generator's memory does not count in
// this process's peak figure; `report` runs in the child with the generator's figures. Call it
// before the QCoreApplication is made. False when the generation failed (the child says why).
bool GenerateSyntheticProfileInChild(const QString& dataFolder, const SyntheticProfileOptions& options,
                                     const std::function<void(const SyntheticProfileStats&)>& report);

}  // namespace vexo::bench
