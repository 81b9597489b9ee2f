/*
 * Chooses names for the attachment parts of a parsed mail and writes the parts to disk. To save a
 * part, its name is cleaned, made unique in the target folder and written, with another try when
 * that name is taken in between. A zip to be unpacked goes through the profile's temp folder
 * first, and MoveFilesToFolder then copies the results to the destination. Saves and copies share
 * the context's name numbering, which can change even through a const context.
 * DefaultAttachmentName is not called by the saving code, which takes the part's fileName as it
 * finds it.
 */
#include "core/mime/attachments.h"

#include "core/base/file_routines.h"
#include "core/base/linefile.h"
#include "core/state/user_prompt.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>

namespace vexo {

namespace {

const char kDefaultMessageText8[] = "Could not save ";

QString Folder(const QString& path)
{
    return WithTrailingSlash(QDir::cleanPath(path));
}

void ReportSaveFailure(const AttachmentContext& ctx, const QString& path)
{
    if (!ctx.prompt)
        return;
    const QString text = ctx.messageText8.isEmpty() ? QString::fromLatin1(kDefaultMessageText8)
                                                    : ctx.messageText8;
    ctx.prompt->inform(text + QDir::toNativeSeparators(path));
}

// Saves under a unique name, trying the next numbers when another save takes a name first.
bool SaveUnique(const MailModel& m, int index, const QString& folder, const QString& name, QString* path,
                const AttachmentContext& ctx)
{
    const QByteArray content = m.partContent(index);
    // Finding a free name and creating the file are two steps, so a lost race leads to a fresh
    // name, at most 100 times. On failure `path` keeps the last name tried, which the zip branch
    // reports.
    for (int attempt = 0; attempt < 100; ++attempt) {
        *path = UniqueFilePath(folder, name, &ctx.nameNumbers);
        if (SaveNewFile(*path, content))
            return true;
        if (!QFileInfo::exists(*path))
            return false;  // it failed for another reason than a name taken meanwhile
    }
    return false;
}

// The file extension (with its dot) of a picture type that the fixed rules do not name: the one
// the MIME database gives it ("image/png" ".png", "image/x-png" as "image/png"); empty for any
// other type and for an unknown picture type.
QString PictureExtension(const QString& contentType)
{
    if (!contentType.startsWith(QLatin1String("image/")))
        return QString();
    const QMimeDatabase db;
    QMimeType type = db.mimeTypeForName(contentType);
    // The prefix "image/x-" has 8 characters, so mid(8) turns "image/x-png" into "png" for the
    // second lookup.
    if (!type.isValid() && contentType.startsWith(QLatin1String("image/x-")))
        type = db.mimeTypeForName(QLatin1String("image/") + contentType.mid(8));
    // The lookup also accepts aliases, so the resolved name is tested again: it must still be a
    // picture type.
    if (!type.isValid() || !type.name().startsWith(QLatin1String("image/")))
        return QString();
    const QString suffix = type.preferredSuffix();
    return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
}

}  // namespace

QString DefaultAttachmentName(const QString& fileName, const QString& contentType, int number)
{
    const QString n = QString::number(number);
    if (!fileName.isEmpty()) {
        if (!FileExtension(fileName).isEmpty())
            return fileName;
        if (contentType.contains(QLatin1String("message")))
            return fileName + n + QLatin1String(".eml");
        // These fixed types come before the MIME database, so image/jpeg gives ".jpeg" whatever
        // suffix the database prefers.
        if (contentType.contains(QLatin1String("image/jpeg")))
            return fileName + QLatin1String(".jpeg");
        if (contentType.contains(QLatin1String("image/jpg")))
            return fileName + QLatin1String(".jpg");
        if (contentType.contains(QLatin1String("image/gif")))
            return fileName + QLatin1String(".gif");
        if (contentType.contains(QLatin1String("image/bmp")))
            return fileName + QLatin1String(".bmp");
        // Any other picture gets the extension of its type.
        return fileName + PictureExtension(contentType);
    }
    const QString picture = PictureExtension(contentType);
    // With number 2, "image/png" gives "image2.png" and "application/pdf" gives "unknown2.dat".
    // Unlike the branch above, where the first match returns, each later match here overwrites the
    // result, so the last one wins.
    QString result = picture.isEmpty() ? QLatin1String("unknown") + n + QLatin1String(".dat")
                                       : QLatin1String("image") + n + picture;
    if (contentType.contains(QLatin1String("message")))
        result = QLatin1String("message") + n + QLatin1String(".eml");
    if (contentType.contains(QLatin1String("image/jpeg")))
        result = QLatin1String("image") + n + QLatin1String(".jpeg");
    if (contentType.contains(QLatin1String("image/jpg")))
        result = QLatin1String("image") + n + QLatin1String(".jpg");
    if (contentType.contains(QLatin1String("image/gif")))
        result = QLatin1String("image") + n + QLatin1String(".gif");
    if (contentType.contains(QLatin1String("image/bmp")))
        result = QLatin1String("image") + n + QLatin1String(".bmp");
    return result;
}

bool SaveAttachmentPart(const MailModel& mail, int partIndex, const QString& folder, bool unzip,
                        QString* savedPath, const AttachmentContext& ctx)
{
    if (partIndex < 0 || partIndex >= mail.parts().size())
        return false;
    const MailPart& part = mail.parts()[partIndex];
    const QString name = CleanAttachmentFileName(part.fileName);

    if (unzip && FileExtension(name).toLower() == QLatin1String(".zip")) {
        const QString temp = Folder(ctx.dataFolder) + QLatin1String("temp");
        EnsurePrivateFolder(temp);
        QString zipPath;
        if (!SaveUnique(mail, partIndex, temp, name, &zipPath, ctx)) {
            ReportSaveFailure(ctx, zipPath);
            return false;
        }
        // Unpacked into a folder of its own, so that its entries cannot replace other files of temp.
        const QString unpackFolder = UniqueFilePath(temp, QFileInfo(zipPath).completeBaseName() + QLatin1String("_files"));
        EnsureFolder(unpackFolder);
        // The list carries the request in (zip, target folder) and is read afterwards as the
        // unpacked files.
        QStringList files = {zipPath, unpackFolder};
        const UnzipResult unpacked = UnzipToFolder(files, ctx.unzipLimits);
        // Without the limit test, a zip stopped before its first whole file would be taken for an
        // unreadable one and copied itself.
        if (files.isEmpty() && !unpacked.limitReached)
            files.append(zipPath);  // not a readable zip: the file itself is kept
        const bool copied = MoveFilesToFolder(files, folder, ctx);
        if (unpacked.limitReached) {
            // value(0) yields an empty string if no skipped entry is listed. The path shown is in
            // the destination, not in temp.
            ReportSaveFailure(ctx, Folder(folder) + CleanAttachmentFileName(unpacked.skipped.value(0)));
            return false;
        }
        return copied;
    }

    EnsureFolder(folder);
    QString path;
    if (SaveUnique(mail, partIndex, folder, name, &path, ctx)) {
        if (savedPath)
            *savedPath = path;
        return true;
    }
    // A fallback name: "0" and the part's extension (the numbers 1, 2, ... while taken).
    const QString dir = Folder(folder);
    // "report.pdf" falls back to "0.pdf", then "1.pdf"; a part named "." becomes "0unknown.dat".
    const QString fallbackExt = part.fileName == QLatin1String(".") ? QStringLiteral("unknown.dat")
                                                                    : FileExtension(name);
    for (int n = 0;; ++n) {
        path = dir + QString::number(n) + fallbackExt;
        if (!QFileInfo::exists(path))
            break;
    }
    const bool ok = SaveNewFile(path, mail.partContent(partIndex));
    // The earlier SaveUnique failure stays silent because this fallback may still succeed; only
    // its own failure is reported.
    if (!ok)
        ReportSaveFailure(ctx, path);
    if (savedPath)
        *savedPath = path;
    return ok;
}

bool MoveFilesToFolder(QStringList& files, const QString& folder, const AttachmentContext& ctx)
{
    EnsureFolder(folder);
    bool allOk = true;
    for (QString& file : files) {
        // Only the last path component is kept, so sources of equal name from different folders
        // get separate unique names here.
        const QString target =
            UniqueFilePath(folder, CleanAttachmentFileName(QFileInfo(file).fileName()), &ctx.nameNumbers);
        if (CopyFileInChunks(file, target)) {
            file = target;
        } else {
            allOk = false;
            ReportSaveFailure(ctx, target);
        }
    }
    return allOk;
}

}  // namespace vexo
