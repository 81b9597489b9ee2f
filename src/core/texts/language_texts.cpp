/*
 * Looks up interface texts by zero-based line number, first in the language lines loaded into the
 * application state, then in the English text embedded in the program. Both sources are decoded
 * and split by the same code, so a number means the same line in each. The filter lookups turn a
 * kind into a line number through fixed tables and then follow the same path. Loading replaces the
 * state's lines, while the embedded ones are split once and kept.
 */
#include "core/texts/language_texts.h"

#include "core/base/linefile.h"
#include "core/state/app_state.h"

#include <QFileInfo>

// Languages/English.txt, embedded at build time (cmake/embed_file.cmake).
extern const unsigned char kBuiltInEnglishText[];
extern const unsigned long kBuiltInEnglishTextSize;

namespace vexo {

namespace {

const int kConditionLines[16] = {397, 398, 399, 699, 700, 711, 725, 726, 727, 728, 738, 739, 740, 741, 742, 743};
const int kActionLines[10] = {400, 401, 402, 710, 729, 733, 734, 735, 736, 737};
const int kDirectionLines[4] = {720, 716, 717, 753};

// The filter editor's own English entries for the first kinds.
const char* const kConditionDefaults[3] = {"From", "Word inside", "Recieved at"};
const char* const kActionDefaults[3] = {"Reply", "Move", "Mark as read"};

// CR, LF and CR LF each end one line, and a final line end adds no empty line: "a\r\n\nb\n" gives
// "a", "" and "b".
QStringList SplitTextLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines.append(text.mid(start, i - start));
            // Steps over the LF of a pair, which would otherwise count as a second, empty line and
            // shift all later line numbers.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

std::optional<QString> KindText(const AppState& app, int kind, const int* lines, int count,
                                const char* const* defaults, int defaultCount)
{
    if (kind < 0 || kind >= count)
        return std::nullopt;
    // Kinds past the defaults get an empty fallback, which makes LanguageText use the embedded
    // English line. With defaultCount 0 the defaults pointer is never read, so it may be null.
    const QString fallback = kind < defaultCount ? QString::fromLatin1(defaults[kind]) : QString();
    return LanguageText(app, lines[kind], fallback);
}

QStringList SplitEnglish()
{
    const QByteArray bytes(reinterpret_cast<const char*>(kBuiltInEnglishText), qsizetype(kBuiltInEnglishTextSize));
    QStringList lines = SplitTextLines(DecodeTextWithBom(bytes));
    while (lines.size() < kLanguageLineCount)
        lines.append(QString());
    return lines;
}

}  // namespace

const QStringList& BuiltInEnglishLines()
{
    static const QStringList lines = SplitEnglish();
    return lines;
}

QString BuiltInEnglishLine(int line)
{
    // A number out of range, such as the -1 for an unknown kind, gives an empty string.
    return BuiltInEnglishLines().value(line);
}

QString LanguageLine(const QStringList& languageLines, int line)
{
    if (line >= 0 && line < languageLines.size())
        return languageLines[line];
    return BuiltInEnglishLine(line);
}

int FilterConditionLanguageLine(int kind)
{
    return kind >= 0 && kind < kFilterConditionKinds ? kConditionLines[kind] : -1;
}

int FilterActionLanguageLine(int kind)
{
    return kind >= 0 && kind < kFilterActionKinds ? kActionLines[kind] : -1;
}

std::optional<QStringList> ReadLanguageFile(const QString& path)
{
    QByteArray data;
    if (!ReadWholeFile(path, data))
        return std::nullopt;
    return SplitTextLines(DecodeTextWithBom(data));
}

bool LoadEnglishLanguageTexts(AppState& app)
{
    const QString path = WithTrailingSlash(app.programFolder) + QStringLiteral("Languages/English.txt");
    std::optional<QStringList> lines;
    if (!app.programFolder.isEmpty() && QFileInfo(path).isFile())
        lines = ReadLanguageFile(path);
    // A failed load clears the earlier texts, so lookups then use fallbacks or the embedded
    // English.
    app.languageTexts = lines.value_or(QStringList());
    return lines.has_value();
}

QString LanguageText(const AppState& app, int line, const QString& fallback)
{
    if (line < 0 || line >= app.languageTexts.size())
        return fallback.isEmpty() ? BuiltInEnglishLine(line) : fallback;
    return app.languageTexts[line];
}

std::optional<QString> FilterConditionText(const AppState& app, int kind)
{
    return KindText(app, kind, kConditionLines, 16, kConditionDefaults, 3);
}

std::optional<QString> FilterActionText(const AppState& app, int kind)
{
    return KindText(app, kind, kActionLines, 10, kActionDefaults, 3);
}

std::optional<QString> FilterDirectionText(const AppState& app, int direction)
{
    return KindText(app, direction, kDirectionLines, 4, nullptr, 0);
}

std::optional<QString> FilterConditionText(int kind) { return FilterConditionText(App(), kind); }
std::optional<QString> FilterActionText(int kind) { return FilterActionText(App(), kind); }
std::optional<QString> FilterDirectionText(int direction) { return FilterDirectionText(App(), direction); }

}  // namespace vexo
