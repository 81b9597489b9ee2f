/*
 * Walks the user's rules over one mail and holds the rule list and the queue of waiting answers.
 * ApplyFilterRules copies the lines out of FilterRuleList, tests a rule's direction, account and
 * condition in that order, and applies its action to the mail record or to FilterCall. Reply
 * actions go through AnswerWithTemplate, which asks AutoAnswerRefusal first and then queues, sends
 * or logs. Both classes guard their state with a mutex of their own, and the list's generation
 * number ties the reports of a walk to the lines it read.
 */
#include "transport/filter/filter_rules.h"

#include "compose/template/template_engine.h"
#include "core/base/daynumber.h"
#include "core/base/mail_addresses.h"
#include "core/base/system_routines.h"
#include "core/base/text_routines.h"
#include "core/charset/charset.h"
#include "core/state/app_state.h"

#include <QFile>
#include <QMutexLocker>
#include <QTime>

namespace vexo {

namespace {

// Compares while ignoring case and gives false for an empty list, so with no entries the "not
// trusted" and "no spam" conditions hold for every sender.
bool ListHas(const QList<QByteArray>& list, const QByteArray& entry)
{
    for (const QByteArray& e : list)
        if (EqualsIgnoreCase(e, entry))
            return true;
    return false;
}

// The words of a rule value: cut at blanks, empty words dropped, Unicode lower-cased.
QList<QByteArray> SplitWords(const QByteArray& value)
{
    QList<QByteArray> words;
    QByteArray cur;
    for (char c : value) {
        if (c == ' ' || c == '\t') {
            if (!cur.isEmpty())
                words.append(LowerCaseUtf8(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The loop stores a word only when it meets a blank, so the last word is stored here. " Big
    // Sale" gives "big" and "sale": the second blank in a row finds cur empty and adds nothing.
    if (!cur.isEmpty())
        words.append(LowerCaseUtf8(cur));
    return words;
}

// Plain substring search in any order: "art" is found inside "cart". The words arrive in lower
// case, so the caller has to lower-case the text as well.
bool AllWordsIn(const QList<QByteArray>& words, const QByteArray& text)
{
    for (const QByteArray& w : words)
        if (!text.contains(w))
            return false;
    return true;
}

}  // namespace

// --- FilterRuleList ----------------------------------------------------------------------------

bool FilterRuleList::load(const QString& path)
{
    ByteLines lines;
    if (!QFile::exists(path)) {
        setLines({});
        return true;
    }
    // The file is read into a local list, so a failed read leaves the rules in memory, their
    // generation and the reported set as they were. The mutex is not held here because setLines
    // takes it and a QMutex is not recursive.
    if (!ReadLineFile(path, lines))
        return false;
    setLines(lines);
    return true;
}

WriteResult FilterRuleList::save(const QString& path) const
{
    // lines() hands over a copy under the lock; the write itself runs without it, so walks do not
    // wait for the disk.
    return WriteLineFileAtomic(path, lines());
}

ByteLines FilterRuleList::lines() const
{
    QMutexLocker lock(&mutex_);
    return lines_;
}

void FilterRuleList::setLines(const ByteLines& lines)
{
    QMutexLocker lock(&mutex_);
    // Lines, generation and reported set change under one lock. Otherwise noteMalformed could meet
    // the new generation with the old set and swallow the first report about a new rule.
    lines_ = lines;
    ++generation_;
    reported_.clear();
}

quint64 FilterRuleList::generation() const
{
    QMutexLocker lock(&mutex_);
    return generation_;
}

bool FilterRuleList::noteMalformed(qsizetype firstLine, quint64 generation)
{
    QMutexLocker lock(&mutex_);
    // A walk that began before the last setLines carries an older generation. Its line index
    // belongs to the earlier list, so it must not mark a rule of the present one as reported.
    if (generation != generation_ || reported_.contains(firstLine))
        return false;
    reported_.insert(firstLine);
    return true;
}

// --- DeferredAnswerQueue -----------------------------------------------------------------------

void DeferredAnswerQueue::append(const THMRecord& record)
{
    QMutexLocker lock(&mutex_);
    records_.append(record);
}

QList<THMRecord> DeferredAnswerQueue::takeAll()
{
    QMutexLocker lock(&mutex_);
    QList<THMRecord> out;
    // Taking and emptying are one step under the lock, so a record is handed out once; one
    // appended during the call lands either in this batch or in the next.
    out.swap(records_);
    return out;
}

int DeferredAnswerQueue::count() const
{
    QMutexLocker lock(&mutex_);
    return int(records_.size());
}

// --- Word searches -----------------------------------------------------------------------------

bool MatchWordsInMailText(const ByteLines& bodyLines, const QByteArray& value,
                          const TMailFile& mail, bool headerOnly)
{
    const QList<QByteArray> words = SplitWords(value);
    if (words.isEmpty())
        return true;
    ByteLines header;
    header << LowerCaseUtf8(mail.Subject) << mail.ToAddress << FormatDayNumber(mail.MailDate)
           << mail.FromAddress << LowerCaseUtf8(mail.Account);
    // The fields are joined with line breaks so that the end of one and the start of the next
    // cannot together form a searched word.
    header << mail.Attachments;
    if (AllWordsIn(words, LowerAscii(header.join("\r\n"))))
        return true;
    if (headerOnly)
        return false;
    // The body is added to the header fields instead of being searched alone, because the words
    // may be spread over both: with "invoice paid", "invoice" may stand in the subject and "paid"
    // only in the body.
    header << bodyLines;
    return AllWordsIn(words, LowerAscii(header.join("\r\n")));
}

bool MatchWordsInAttachmentNames(const QByteArray& value, const TMailFile& mail)
{
    const QList<QByteArray> words = SplitWords(value);
    if (words.isEmpty())
        return true;
    const QByteArray names = LowerAscii(mail.Attachments.join("\r\n"));
    // Each word goes through UnicodeToAnsi before the search, unlike in MatchWordsInMailText,
    // which uses the words as SplitWords gave them.
    for (const QByteArray& w : words)
        if (!names.contains(UnicodeToAnsi(QString::fromUtf8(w))))
            return false;
    return true;
}

int CountOccurrences(const QByteArray& pattern, const QByteArray& text)
{
    // An empty pattern would be found at pos without moving it on, and the loop below would not
    // end.
    if (pattern.isEmpty() || text.isEmpty())
        return 0;
    int n = 0;
    qsizetype pos = 0;
    while ((pos = text.indexOf(pattern, pos)) >= 0) {
        ++n;
        // Skipping the whole match keeps the hits from overlapping: "aa" in "aaaa" is found at 0
        // and 2, which gives 2 and not 3.
        pos += pattern.size();
    }
    return n;
}

void AddFilterLog(FilterEnvironment& env, const QByteArray& text)
{
    if (env.log) {
        env.log(text);
        return;
    }
    AddLog(QString::fromUtf8(text));
}

// --- Automatic answers ---------------------------------------------------------------------------

AutoAnswerFacts AutoAnswerFactsFromHeaders(const QByteArray& autoSubmitted,
                                           const QByteArray& precedence)
{
    AutoAnswerFacts f;
    const QByteArray as = LowerAscii(autoSubmitted.trimmed());
    f.autoSubmitted = !as.isEmpty() && !as.startsWith("no");
    if (!as.isEmpty() && as.startsWith("no")) {
        // "no" alone, possibly with parameters ("no; x=y"), is an ordinary mail.
        const QByteArray rest = as.mid(2).trimmed();
        // Settles the values that merely begin with "no": "no; x=y" leaves "; x=y" and counts as
        // ordinary, while "notify" leaves "tify" and counts as sent automatically.
        f.autoSubmitted = !(rest.isEmpty() || rest.startsWith(';') || rest.startsWith('('));
    }
    const QByteArray pr = LowerAscii(precedence.trimmed());
    f.bulk = pr == "bulk" || pr == "junk" || pr == "list";
    return f;
}

QByteArray AutoAnswerRefusal(const TMailFile& mail, const TMailAccount& account,
                             const AutoAnswerFacts& facts, const QList<QByteArray>& ownAddresses)
{
    // The checks run in order and the first that applies gives the reason. An empty result means
    // that answering is allowed, so each refusal needs a text.
    const QByteArray sender = ExtractMailAddress(mail.FromAddress).trimmed();
    if (sender.isEmpty() || !sender.contains('@'))
        return "the mail has no sender";
    if (facts.autoSubmitted)
        return "the mail was sent automatically";
    if (facts.bulk)
        return "the mail is bulk or list mail";
    // Without this check an account could answer its own mail, or two accounts of the user could
    // answer each other without end.
    if (EqualsIgnoreCase(sender, account.MailAddress.trimmed())
        || ListHas(ownAddresses, sender))
        return "the mail comes from an own address";
    return QByteArray();
}

void AnswerWithTemplate(const TMailFile& mail, const QByteArray& templateName,
                        const TMailAccount& account, bool queueAnswers,
                        const AutoAnswerFacts& facts, FilterEnvironment& env)
{
    // Asked before the queue as well as before sending, so a queued record has already passed the
    // check.
    const QByteArray refusal = AutoAnswerRefusal(mail, account, facts, env.ownAddresses);
    if (!refusal.isEmpty()) {
        AddFilterLog(env, "No automatic answer to \"" + RemoveLineBreaks(mail.Subject) + "\": " + refusal);
        return;
    }
    // The record keeps copies of mail and account, so rules later in the walk that move the mail
    // do not change the queued answer.
    if (account.Protocol == 2 && queueAnswers) {
        if (env.answerQueue)
            env.answerQueue->append(THMRecord{mail, account, templateName});
        return;
    }
    if (env.sendAnswer)
        env.sendAnswer(mail, templateName, account);
    else
        AddFilterLog(env, "No answer path for template \"" + templateName + "\"");
}

// --- The walk ------------------------------------------------------------------------------------

void ApplyFilterRules(FilterRuleList& rules, const ByteLines& bodyLines, TMailFile& mail,
                      const TMailAccount& account, FilterCall& call, FilterEnvironment& env)
{
    // The generation must be read before the lines. If the list changes between the two calls, the
    // old number makes noteMalformed drop the reports; read the other way round, an index into old
    // lines would be booked against the new list.
    const quint64 generation = rules.generation();
    const ByteLines lines = rules.lines();
    const QByteArray sender = ExtractMailAddress(mail.FromAddress);

    auto malformed = [&](qsizetype start, const char* why) {
        // The number in the log counts from 1: start 12 is 12 / 6 + 1, rule 3.
        if (rules.noteMalformed(start, generation))
            AddFilterLog(env, "Filter rule " + QByteArray::number(start / kFilterRuleLines + 1)
                                  + " skipped: " + why);
    };

    // A last rule with fewer than six lines is ignored.
    for (qsizetype start = 0; start + kFilterRuleLines <= lines.size(); start += kFilterRuleLines) {
        // "0" applies to both directions, "1" to incoming mail only, "2" to the rest. Any other
        // text skips the rule without a log line.
        const QByteArray& direction = lines[start];
        if (direction == "0") {
        } else if (direction == "1") {
            if (!call.incoming)
                continue;
        } else if (direction == "2") {
            if (call.incoming)
                continue;
        } else {
            continue;
        }
        const QByteArray& accountName = lines[start + 1];
        if (accountName != "0" && accountName != mail.Account)
            continue;

        const std::optional<int> condition = ParseDecimal32(lines[start + 2]);
        const std::optional<int> action = ParseDecimal32(lines[start + 4]);
        // Both numbers are checked before the condition is tested, so a rule with an unreadable
        // action is reported even if its condition would not hold.
        if (!condition || !action) {
            malformed(start, "its condition or action is not a number");
            continue;
        }
        const QByteArray& value = lines[start + 3];
        const QByteArray& actionValue = lines[start + 5];

        bool holds = false;
        switch (*condition) {
        case CondSenderIs: holds = sender == LowerAscii(value); break;
        case CondWordsInside: holds = MatchWordsInMailText(bodyLines, value, mail, false); break;
        case CondReceivedAt: holds = LowerAscii(mail.ToAddress) == LowerAscii(value); break;
        case CondWordsInAttachmentNames: holds = MatchWordsInAttachmentNames(value, mail); break;
        case CondWordsInHeader: holds = MatchWordsInMailText(bodyLines, value, mail, true); break;
        // The folder conditions see the folder as earlier rules of this walk left it: after a rule
        // has moved the mail to the spam folder, a later CondInSpamFolder holds.
        case CondLiesInFolder: holds = mail.Folder == value; break;
        case CondSenderTrusted: holds = ListHas(env.trustedSenders, sender); break;
        case CondSenderNotTrusted: holds = !ListHas(env.trustedSenders, sender); break;
        case CondSenderIsSpam: holds = ListHas(env.spamSenders, sender); break;
        case CondSenderIsNoSpam: holds = !ListHas(env.spamSenders, sender); break;
        case CondInSpamFolder: holds = mail.Folder == account.SpamFolder; break;
        case CondInIncomingFolder: holds = mail.Folder == account.IncomingFolder; break;
        case CondInSentFolder: holds = mail.Folder == account.SentFolder; break;
        case CondInTempFolder: holds = mail.Folder == account.TempFolder; break;
        case CondInToSendFolder: holds = mail.Folder == account.ToSendFolder; break;
        case CondHasPriority: {
            const std::optional<int> priority = ParseDecimal32(value.trimmed());
            if (!priority) {
                malformed(start, "its priority is not a number");
                // Inside the switch this continues the loop over the rules, so the rule is skipped
                // and the walk goes on.
                continue;
            }
            holds = *priority == mail.Priority;
            break;
        }
        // A condition number outside the enum never holds, so such a rule does nothing.
        default: holds = false;
        }
        if (!holds)
            continue;

        // A move to an empty path (an account folder of a mail whose account is not known, a
        // rule without a target) would take the mail out of every folder: it keeps its folder.
        const auto moveTo = [&mail](const QByteArray& folder) {
            if (!folder.isEmpty())
                mail.Folder = folder;
        };
        switch (*action) {
        case ActReplyWithTemplate:
            if (call.answersAllowed)
                AnswerWithTemplate(mail, actionValue, account, call.queueAnswers, call.facts, env);
            break;
        case ActMove: moveTo(actionValue); break;
        case ActMarkAsRead: call.markAsRead = true; break;
        case ActDeleteOnServer:
            if (call.deleteOnServer)
                call.deleteOnServer->append(QByteArray::number(call.messageNumber));
            break;
        // The one action that ends the walk; after the others the next rules still run, and a
        // later move replaces the folder set by an earlier one.
        case ActStop: return;
        case ActMoveToSpam: moveTo(account.SpamFolder); break;
        case ActMoveToIncoming: moveTo(account.IncomingFolder); break;
        case ActMoveToSent: moveTo(account.SentFolder); break;
        case ActMoveToTemp: moveTo(account.TempFolder); break;
        case ActMoveToToSend: moveTo(account.ToSendFolder); break;
        default: break;
        }
    }
}

}  // namespace vexo
