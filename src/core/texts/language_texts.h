#pragma once
// The language table: text n is line n of the language file. `Languages/English.txt` of the
// program folder is loaded at every login when it exists; without it the table stays empty and
// every window keeps its built-in texts.

#include <QString>
#include <QStringList>
#include <optional>

namespace vexo {

struct AppState;

// A complete language file has lines 0 to 804.
inline constexpr int kLanguageLineCount = 805;

// The built-in English line n: Languages/English.txt as the program ships it, compiled into the
// program, so a missing or short language file still leaves every text in English. Empty outside
// 0..804 and for the lines nothing uses.
QString BuiltInEnglishLine(int line);
const QStringList& BuiltInEnglishLines();

// Line n of `languageLines` (a language file's lines), or the built-in English line when the
// file is too short to hold it.
QString LanguageLine(const QStringList& languageLines, int line);

// The lines of a language file, decoded by its byte-order mark (UTF-16 either order, UTF-8, else
// ANSI). Nothing when the file is missing or unreadable.
std::optional<QStringList> ReadLanguageFile(const QString& path);

// Sets the table from `<program folder>/Languages/English.txt`, or empties it when the file is
// missing. Returns true when the file was loaded.
bool LoadEnglishLanguageTexts(AppState& app);

// Line n of the table; when the table has no such line (no language loaded, a short file):
// `fallback`, or the built-in English line when `fallback` is empty.
QString LanguageText(const AppState& app, int line, const QString& fallback = QString());

// The language lines of the filter-rule kinds; -1 outside the table.
inline constexpr int kFilterConditionKinds = 16;
inline constexpr int kFilterActionKinds = 10;
int FilterConditionLanguageLine(int kind);
int FilterActionLanguageLine(int kind);

// The texts of the filter-rule kinds: nothing for a kind outside the table (the caller keeps
// what it had). Conditions 0-15, actions 0-9, directions 0-3.
std::optional<QString> FilterConditionText(const AppState& app, int kind);
std::optional<QString> FilterActionText(const AppState& app, int kind);
std::optional<QString> FilterDirectionText(const AppState& app, int direction);
std::optional<QString> FilterConditionText(int kind);
std::optional<QString> FilterActionText(int kind);
std::optional<QString> FilterDirectionText(int direction);

}  // namespace vexo
