#pragma once
// The text side of the mail search: the words of a query, the lower-cased form in which header
// fields and mail texts are compared with them, and the test of a stored mail's text.
//
// A word is found when the lower-cased (Unicode) text, UTF-8 encoded, contains it as a substring.

#include <QByteArray>
#include <QList>
#include <QString>

#include <vector>

namespace vexo {

// The query split at blanks (character 32 only; runs of blanks give no empty word), each word
// lower-cased and UTF-8 encoded.
QList<QByteArray> SplitSearchWords(const QString& query);

// A header field as text: UTF-8 when its bytes are valid UTF-8, else ANSI (Windows-1252).
QString FieldText(const QByteArray& field);
// The field lower-cased and UTF-8 encoded; a field of ASCII bytes is lower-cased in place.
QByteArray LowerField(const QByteArray& field);

// Which words of a query were found so far.
class WordMatch {
public:
    explicit WordMatch(const QList<QByteArray>& words);
    // Marks every word that `loweredText` (lower-cased, UTF-8) contains; true when all are found.
    bool matchIn(const char* loweredText, qsizetype length);
    bool matchIn(const QByteArray& loweredText) { return matchIn(loweredText.constData(), loweredText.size()); }
    bool allFound() const { return left_ == 0 && !words_.isEmpty(); }
    int wordsLeft() const { return left_ < 0 ? int(words_.size()) : left_; }
    void reset();
    // Which words are found (one flag per word), to continue a test later.
    const std::vector<char>& state() const { return found_; }
    void restore(const std::vector<char>& found);
    bool hasControlCharacter() const { return control_; }

private:
    const QList<QByteArray>& words_;
    std::vector<char> found_;
    int left_ = -1;  // -1: nothing looked at yet
    bool control_ = false;
};

// The light copy of a stored mail (as Mail.dat holds it, dot-stuffed) tested for the words that
// `match` has not found yet, in the text GetMailSearchText gives. A single-part plain or HTML
// mail whose body is ASCII text in an ASCII-based charset is tested on its bytes (its text is
// those bytes); every other mail is decoded first.
bool MatchMailText(const QByteArray& storedLight, WordMatch& match);

// The same test with the fast byte test switched off: every mail is decoded (tests compare the
// two; the bench reports both).
bool MatchMailTextDecoded(const QByteArray& storedLight, WordMatch& match);

// The part of MatchMailText that tests the bytes: false (and `match` unchanged) when the mail
// is not of the simple kind and has to be decoded.
bool MatchSimpleMailBytes(const QByteArray& light, WordMatch& match);

}  // namespace vexo
