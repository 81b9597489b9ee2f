#pragma once
// The option lists of a profile, each in a file of its own:
//   SpamList.dat, MList.dat, DoNotZip.dat, Warn.dat    plain ANSI lines
//   SpamWords.dat and the four mode templates          UTF-16 LE with FF FE (read by their mark)
//   Addr.lst                                           two plain lines per mail group
// The options window holds the lists while the program runs; the commands that change a list
// save its file at once.

#include "core/base/linefile.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace vexo {

struct LoginLists;

inline constexpr const char* kSpamListFile = "SpamList.dat";
inline constexpr const char* kTrustedListFile = "MList.dat";
inline constexpr const char* kSpamWordsFile = "SpamWords.dat";
inline constexpr const char* kDoNotZipFile = "DoNotZip.dat";
inline constexpr const char* kWarnFile = "Warn.dat";
inline constexpr const char* kNewTemplateFile = "NewTemplate.dat";
inline constexpr const char* kReplyTemplateFile = "ReplyTemplate.dat";
inline constexpr const char* kForwardTemplateFile = "ForwardTemplate.dat";
inline constexpr const char* kReceiptTemplateFile = "RCTemplate.dat";
inline constexpr const char* kMailGroupsFile = "Addr.lst";

// The built-in extension lists (sorted): 15 never zipped, 36 that warn before opening.
QList<QByteArray> BuiltInDoNotZipList();
QList<QByteArray> BuiltInWarnList();
// The mode templates as first delivered (lines joined by CR LF).
QString BuiltInNewTemplate();
QString BuiltInReplyTemplate();
QString BuiltInForwardTemplate();
QString BuiltInReceiptTemplate();

struct OptionLists {
    QList<QByteArray> spamSenders;      // sorted
    QList<QByteArray> trustedSenders;   // sorted
    QStringList spamWords;              // built-in: none
    QList<QByteArray> doNotZip = BuiltInDoNotZipList();
    QList<QByteArray> warn = BuiltInWarnList();
    QString newTemplate = BuiltInNewTemplate();
    QString replyTemplate = BuiltInReplyTemplate();
    QString forwardTemplate = BuiltInForwardTemplate();
    QString receiptTemplate = BuiltInReceiptTemplate();
};

// The sort of the sorted lists: ASCII letters folded, then byte order.
void SortOptionList(QList<QByteArray>& list);

// Loads every list whose file exists. DoNotZip.dat and Warn.dat are written from the built-in
// lists when missing. A file that cannot be read keeps that list as it was and is named in
// `errors`; the loading goes on. With `login`, its TrustedSenderList is emptied and then filled
// from MList.dat.
void LoadOptionLists(const QString& dataFolder, OptionLists& lists, QStringList* errors = nullptr,
                     LoginLists* login = nullptr);

// Unicode line files: FF FE, UTF-16 LE, CR LF after every line.
QByteArray EncodeUnicodeLines(const QStringList& lines);
bool ReadUnicodeLines(const QString& path, QStringList& lines);
WriteResult WriteUnicodeLines(const QString& path, const QStringList& lines);
// A template text (lines joined by CR LF, LF or CR) as its lines.
QStringList TemplateLines(const QString& text);

WriteResult SavePlainList(const QString& dataFolder, const char* fileName, const QList<QByteArray>& lines);
WriteResult SaveSpamWords(const QString& dataFolder, const QStringList& words);
WriteResult SaveTemplate(const QString& dataFolder, const char* fileName, const QString& text);

// True when the lower-cased extension (with its dot) is listed.
bool ExtensionListed(const QList<QByteArray>& list, const QByteArray& extension);

struct MailGroup {
    QString name;          // from UTF-8
    QByteArray members;    // ANSI text, "a; b; "
};
// Addr.lst: a name line and a members line per group; a last name without a members line gives
// a group without members.
QList<MailGroup> LoadMailGroups(const QString& dataFolder);
WriteResult SaveMailGroups(const QString& dataFolder, const QList<MailGroup>& groups);

}  // namespace vexo
