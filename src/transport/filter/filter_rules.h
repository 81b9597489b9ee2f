#pragma once
// The user's filter rules (Actions.dat, six lines a rule) and their walk over one mail: move it,
// mark it read, delete it on the server, answer it with a template, or stop.

#include "core/base/linefile.h"
#include "core/store/mail_file.h"
#include "transport/account/mail_account.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <functional>

namespace vexo {

// Rule lines: 0 direction, 1 account ("0" every account), 2 condition, 3 condition value,
// 4 action, 5 action value.
inline constexpr int kFilterRuleLines = 6;

enum FilterCondition {
    CondSenderIs = 0, CondWordsInside = 1, CondReceivedAt = 2, CondWordsInAttachmentNames = 3,
    CondWordsInHeader = 4, CondLiesInFolder = 5, CondSenderTrusted = 6, CondSenderNotTrusted = 7,
    CondSenderIsSpam = 8, CondSenderIsNoSpam = 9, CondInSpamFolder = 10, CondInIncomingFolder = 11,
    CondInSentFolder = 12, CondInTempFolder = 13, CondInToSendFolder = 14, CondHasPriority = 15,
};

enum FilterAction {
    ActReplyWithTemplate = 0, ActMove = 1, ActMarkAsRead = 2, ActDeleteOnServer = 3, ActStop = 4,
    ActMoveToSpam = 5, ActMoveToIncoming = 6, ActMoveToSent = 7, ActMoveToTemp = 8,
    ActMoveToToSend = 9,
};

// The rules in memory. Walks and changes are serialised: a walk works on the lines as they were
// when it began.
class FilterRuleList {
public:
    // Loads Actions.dat; a missing file gives an empty list. False when it exists but cannot be read.
    bool load(const QString& path);
    WriteResult save(const QString& path) const;

    ByteLines lines() const;
    void setLines(const ByteLines& lines);

    // Reports a malformed rule (by its first line index) once per loaded list; true the first time.
    bool noteMalformed(qsizetype firstLine, quint64 generation);
    quint64 generation() const;

private:
    mutable QMutex mutex_;
    ByteLines lines_;
    quint64 generation_ = 0;
    QSet<qsizetype> reported_;
};

// Facts of the mail's headers that say it must never be answered automatically.
struct AutoAnswerFacts {
    bool autoSubmitted = false;  // an Auto-Submitted header other than "no"
    bool bulk = false;           // Precedence bulk, junk or list
};
AutoAnswerFacts AutoAnswerFactsFromHeaders(const QByteArray& autoSubmitted,
                                           const QByteArray& precedence);

// One automatic answer: the mail answered, the account to answer with, the template's name.
struct THMRecord {
    TMailFile mail;
    TMailAccount account;
    QByteArray templateName;
};

// Answers queued for web-mail accounts, sent at the end of their next check.
class DeferredAnswerQueue {
public:
    void append(const THMRecord& record);
    QList<THMRecord> takeAll();
    int count() const;

private:
    mutable QMutex mutex_;
    QList<THMRecord> records_;
};

// What one walk needs from the program around it.
struct FilterEnvironment {
    QList<QByteArray> trustedSenders;   // TrustedSenderList
    QList<QByteArray> spamSenders;      // the check's copy of the spam-sender list
    QList<QByteArray> ownAddresses;     // the mail addresses of all the user's accounts
    DeferredAnswerQueue* answerQueue = nullptr;
    // Sends one template answer now (SendTemplateAnswer). Unset: answers are only logged.
    std::function<void(const TMailFile& mail, const QByteArray& templateName,
                       const TMailAccount& account)> sendAnswer;
    // The check log ("time: text" lines); unset: the program's log.
    std::function<void(const QByteArray& text)> log;
};

// One walk's inputs and results beside the mail record.
struct FilterCall {
    bool incoming = true;
    qint64 messageNumber = 0;
    bool queueAnswers = false;
    bool answersAllowed = true;
    AutoAnswerFacts facts;
    bool markAsRead = false;              // out
    QList<QByteArray>* deleteOnServer = nullptr;  // receives the message number in decimal
};

// Runs the rules on one mail; the mail's folder is changed in place. Malformed rules are skipped
// (and logged once); the walk itself never fails.
void ApplyFilterRules(FilterRuleList& rules, const ByteLines& bodyLines, TMailFile& mail,
                      const TMailAccount& account, FilterCall& call, FilterEnvironment& env);

// Word searches of the conditions "words inside", "words in the header" and "words in
// attachment names".
bool MatchWordsInMailText(const ByteLines& bodyLines, const QByteArray& value,
                          const TMailFile& mail, bool headerOnly);
bool MatchWordsInAttachmentNames(const QByteArray& value, const TMailFile& mail);

// Why a mail must not be answered automatically; empty when it may be.
QByteArray AutoAnswerRefusal(const TMailFile& mail, const TMailAccount& account,
                             const AutoAnswerFacts& facts, const QList<QByteArray>& ownAddresses);

// Queues the answer (web-mail account, queuing asked) or sends it now; refuses mails that must
// not be answered (see AutoAnswerRefusal).
void AnswerWithTemplate(const TMailFile& mail, const QByteArray& templateName,
                        const TMailAccount& account, bool queueAnswers,
                        const AutoAnswerFacts& facts, FilterEnvironment& env);

// Non-overlapping occurrences of the pattern in the text (case-sensitive).
int CountOccurrences(const QByteArray& pattern, const QByteArray& text);

// The check log's line form: "hh:mm:ss: text".
void AddFilterLog(FilterEnvironment& env, const QByteArray& text);

}  // namespace vexo
