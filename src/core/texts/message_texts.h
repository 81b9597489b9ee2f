#pragma once
// The numbered message texts of the message boxes, the tips, and the two message-box captions.

#include <QString>
#include <QStringList>

namespace vexo {

struct AppState;

inline constexpr int kMessageTextCount = 46;
inline constexpr int kTipTextCount = 33;
// Where the language file holds them: message text n is line 65 + n, tip n is line 111 + n, and
// the question caption is line 761.
inline constexpr int kFirstMessageTextLine = 65;
inline constexpr int kFirstTipTextLine = 111;
inline constexpr int kQuestionCaptionLine = 761;

// The built-in English tables, as the program ships them.
QStringList EnglishMessageTexts();
QStringList EnglishTipTexts();

// Fills the message texts with the 46 English texts and the tips with the 33 English tips.
void InitMessageTexts(AppState& app);
void InitMessageTexts();

// Replaces both tables and the question caption by the lines of a language file. A line that the
// file has replaces its text even when empty; a line that a short file lacks keeps the built-in
// English text (the caption keeps its value).
void ApplyLanguageMessageTexts(AppState& app, const QStringList& languageLines);

// Message text n, empty when n is outside the table.
QString MessageText(int n);

// The caption of every question box: empty until a language is applied, then language line 761.
QString QuestionCaption();
// The caption of every information box: always empty.
QString InformationCaption();

}  // namespace vexo
