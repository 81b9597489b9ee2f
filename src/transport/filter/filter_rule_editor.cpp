/*
 * Shows the filter rules as table rows and edits them. The rules are one flat list of lines, six
 * per rule: direction, account, condition, condition value, action, action value; rule n therefore
 * starts at line n * 6, and every edit must keep that spacing. BuildFilterRuleRows turns the lines
 * into rows for the model, while the editor copies one rule into its fields with open() and builds
 * the six lines again in save(). Changes end in write(), which sets the list, saves it and refills
 * the table. editIndex_ links open() to save(): it holds the first line of the opened rule, or -1
 * when save() is to append.
 */
#include "transport/filter/filter_rule_editor.h"

#include "core/base/daynumber.h"
#include "core/state/user_prompt.h"
#include "core/texts/language_texts.h"
#include "transport/account/accounts_editor.h"

#include <algorithm>
#include <optional>

namespace vexo {

namespace {

QStringList KindTexts(int count, std::optional<QString> (*text)(const AppState&, int), const AppState& app)
{
    QStringList out;
    // A missing text still takes its place as an empty string, so that a position in the list
    // stays equal to the stored number.
    for (int i = 0; i < count; ++i)
        out << text(app, i).value_or(QString());
    return out;
}

// The text of a kind's number line; nothing when the line is no number.
std::optional<QString> KindCell(const QByteArray& line, const QStringList& texts)
{
    const std::optional<int> n = ParseDecimal32(line);
    if (!n)
        return std::nullopt;
    // A number without a text is shown as digits: with 10 action texts, "12" gives "12" and does
    // not count as damage.
    if (*n >= 0 && *n < texts.size())
        return texts[*n];
    return QString::fromLatin1(line);
}

// A value as it is stored: UTF-8, on one line.
QByteArray ValueLine(const QString& text)
{
    // A line break inside a value would add a line to the list and push all later rules off their
    // starts.
    return RemoveLineBreaks(text.toUtf8());
}

}  // namespace

QString EveryAccountText(const AppState& app)
{
    const QString text = LanguageText(app, 719);
    return text.isEmpty() ? BuiltInEnglishLine(719) : text;
}

QStringList FilterAccountChoices(const AccountStore& accounts, const AppState& app)
{
    // Position 0 must stay "every account": open() and save() map it to the stored line "0".
    return QStringList{EveryAccountText(app)} + AccountNamesForDisplay(accounts);
}

QStringList FilterDirectionTexts(const AppState& app) { return KindTexts(4, &FilterDirectionText, app); }
QStringList FilterConditionTexts(const AppState& app) { return KindTexts(16, &FilterConditionText, app); }
QStringList FilterActionTexts(const AppState& app) { return KindTexts(10, &FilterActionText, app); }

QString FilterRuleRow::columnText(int column) const
{
    switch (column) {
    case 0: return QString::number(nr);
    case 1: return direction;
    case 2: return account;
    case 3: return condition;
    case 4: return conditionValue;
    case 5: return action;
    case 6: return actionValue;
    default: return QString();
    }
}

FilterRuleRows BuildFilterRuleRows(const ByteLines& lines, const AppState& app)
{
    const QStringList directions = FilterDirectionTexts(app);
    const QStringList conditions = FilterConditionTexts(app);
    const QStringList actions = FilterActionTexts(app);
    FilterRuleRows out;
    // The bound leaves one extra last line unnoticed: 13 lines give rules at 0 and 6 and stop,
    // undamaged. With 14 lines the pass at 12 runs, finds 18 > 14 and reports damage. An empty
    // list gives no rows.
    for (qsizetype start = 0; start < lines.size() - 1; start += kFilterRuleLines) {
        if (start + kFilterRuleLines > lines.size()) {
            out.damaged = true;
            break;
        }
        const std::optional<QString> direction = KindCell(lines[start], directions);
        const std::optional<QString> condition = KindCell(lines[start + 2], conditions);
        const std::optional<QString> action = KindCell(lines[start + 4], actions);
        if (!direction || !condition || !action) {
            out.damaged = true;
            break;
        }
        FilterRuleRow row;
        row.nr = int(start / kFilterRuleLines);
        row.direction = *direction;
        row.account = lines[start + 1] == "0" ? EveryAccountText(app) : QString::fromUtf8(lines[start + 1]);
        row.condition = *condition;
        row.conditionValue = QString::fromUtf8(lines[start + 3]);
        row.action = *action;
        row.actionValue = QString::fromUtf8(lines[start + 5]);
        out.rows.append(row);
    }
    return out;
}

// --- FilterRuleListModel -------------------------------------------------------------------------

QStringList FilterRuleListModel::ColumnTitles()
{
    return {QStringLiteral("Nr"),     QStringLiteral("Type"), QStringLiteral("Account"),
            QStringLiteral("Action"), QStringLiteral("Reason"), QStringLiteral("Do"),
            QStringLiteral("Action")};
}

FilterRuleListModel::FilterRuleListModel(QObject* parent) : QAbstractTableModel(parent), titles_(ColumnTitles()) {}

void FilterRuleListModel::setRows(const QList<FilterRuleRow>& rows)
{
    // The rows come in rule order and are not sorted again here; the column and direction of the
    // last click are kept for the next one.
    beginResetModel();
    rows_ = rows;
    endResetModel();
}

int FilterRuleListModel::ruleNumberAt(int row) const
{
    // After a sort the shown row and the rule number differ, so editor commands need this number
    // and not the row.
    return row >= 0 && row < rows_.size() ? rows_[row].nr : -1;
}

void FilterRuleListModel::columnClicked(int column)
{
    if (column < 0 || column >= kColumns)
        return;
    // Another column keeps the current direction. From the start, clicking column 1 sorts
    // descending, clicking it again ascending, and then column 2 ascending as well.
    if (column == sortColumn_)
        ascending_ = !ascending_;
    sortColumn_ = column;
    const bool ascending = ascending_;
    beginResetModel();
    // Rows with equal text keep their previous order. Both directions use a strict comparison, as
    // the sort requires; negating the ascending one would break that for equal texts. Numbers
    // compare as text too, so ascending puts rule 10 before rule 2.
    std::stable_sort(rows_.begin(), rows_.end(), [column, ascending](const FilterRuleRow& a, const FilterRuleRow& b) {
        const int c = QString::compare(a.columnText(column), b.columnText(column), Qt::CaseInsensitive);
        return ascending ? c < 0 : c > 0;
    });
    endResetModel();
}

void FilterRuleListModel::setColumnTitles(const QStringList& titles)
{
    // headerData() indexes the titles up to kColumns - 1, so a list of another length is ignored.
    if (titles.size() != kColumns)
        return;
    titles_ = titles;
    emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
}

int FilterRuleListModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so a valid parent gets 0.
    return parent.isValid() ? 0 : int(rows_.size());
}

int FilterRuleListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant FilterRuleListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size() || role != Qt::DisplayRole)
        return QVariant();
    return rows_[index.row()].columnText(index.column());
}

QVariant FilterRuleListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumns)
        return QVariant();
    return titles_[section];
}

bool FilterRuleListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (orientation != Qt::Horizontal || (role != Qt::EditRole && role != Qt::DisplayRole) || section < 0
        || section >= kColumns)
        return false;
    titles_[section] = value.toString();
    emit headerDataChanged(Qt::Horizontal, section, section);
    return true;
}

// --- FilterRulesEditor ---------------------------------------------------------------------------

FilterRulesEditor::FilterRulesEditor(FilterRuleList& rules, const QString& actionsPath, const AppState& app,
                                     UserPrompt& prompt)
    : rules_(rules), actionsPath_(actionsPath), app_(app), prompt_(prompt)
{
}

void FilterRulesEditor::setFolderChoices(const QStringList& folders)
{
    folderChoices_ = folders;
    // The first folder in this order becomes the preset value in conditionChanged() and
    // actionChanged().
    std::sort(folderChoices_.begin(), folderChoices_.end());
}

void FilterRulesEditor::showActions()
{
    const FilterRuleRows rows = BuildFilterRuleRows(rules_.lines(), app_);
    // The rows read before the damage are shown first, then the message; the rule list itself
    // stays as it is.
    model_.setRows(rows.rows);
    if (rows.damaged)
        prompt_.inform(QString::fromLatin1(kActionsDamagedText));
}

void FilterRulesEditor::conditionChanged(int condition)
{
    // Conditions outside the branches below leave the value and its choices untouched; the
    // priority branch changes just the choices.
    fields_.condition = condition;
    if (condition == CondLiesInFolder) {
        fields_.conditionItems = folderChoices_;
        // value(0) gives an empty string when there are no folders, where an index would be out of
        // range.
        fields_.conditionValue = folderChoices_.value(0);
    } else if (condition >= CondSenderTrusted && condition <= CondInToSendFolder) {
        fields_.conditionItems.clear();
        fields_.conditionValue = QStringLiteral("-");
    } else if (condition == CondHasPriority) {
        fields_.conditionItems = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                  QStringLiteral("4"), QStringLiteral("5")};
    }
}

void FilterRulesEditor::actionChanged(int action)
{
    fields_.action = action;
    if (action == ActReplyWithTemplate) {
        fields_.actionItems = templateNames_;
        fields_.actionValue = templateNames_.value(0);
    } else if (action == ActMove) {
        fields_.actionItems = folderChoices_;
        fields_.actionValue = folderChoices_.value(0);
    } else if (action < 0) {
        fields_.actionItems.clear();
        const QString text = LanguageText(app_, 618);
        fields_.actionValue = text.isEmpty() ? BuiltInEnglishLine(618) : text;
    } else {
        // save() does nothing on an empty action value, so actions without a preset of their own
        // get "-" to be storable.
        fields_.actionValue = QStringLiteral("-");
    }
}

int FilterRulesEditor::ruleStart(const ByteLines& lines, int nr) const
{
    if (nr < 0)
        return -1;
    // Multiplied as qsizetype, so that a large number does not overflow int. With 13 lines, rule 1
    // starts at 6 and is whole (12 <= 13); rule 2 would need 18 lines and gives -1.
    const qsizetype start = qsizetype(nr) * kFilterRuleLines;
    return start + kFilterRuleLines <= lines.size() ? int(start) : -1;
}

bool FilterRulesEditor::open(int nr)
{
    const ByteLines lines = rules_.lines();
    const int start = ruleStart(lines, nr);
    if (start < 0)
        return false;
    editIndex_ = start;
    auto position = [](const QByteArray& line, int count) {
        const std::optional<int> n = ParseDecimal32(line);
        // An unreadable or unknown number becomes -1, no choice, and save() then does nothing
        // until one is picked.
        return n && *n >= 0 && *n < count ? *n : -1;
    };
    fields_.direction = position(lines[start], 4);
    if (lines[start + 1] == "0") {
        fields_.account = 0;
        fields_.accountText = accountChoices_.value(0);
    } else {
        fields_.accountText = QString::fromUtf8(lines[start + 1]);
        const qsizetype at = accountChoices_.indexOf(fields_.accountText);
        // Position 0 means every account, so a name is accepted from 1 on. A name not in the list
        // keeps its text on show but has no position, which holds save() back.
        fields_.account = at > 0 ? int(at) : -1;
    }
    conditionChanged(position(lines[start + 2], 16));
    actionChanged(position(lines[start + 4], 10));
    // The stored values must come after conditionChanged() and actionChanged(), which would
    // overwrite them with presets.
    fields_.conditionValue = QString::fromUtf8(lines[start + 3]);
    fields_.actionValue = QString::fromUtf8(lines[start + 5]);
    return true;
}

void FilterRulesEditor::prepareSenderRule(const QString& address)
{
    editIndex_ = -1;
    // The action fields are not touched here: whatever was chosen before stays.
    fields_.direction = 1;
    fields_.account = 0;
    fields_.accountText = accountChoices_.value(0);
    conditionChanged(CondSenderIs);
    fields_.conditionValue = address;
}

bool FilterRulesEditor::write(const ByteLines& lines)
{
    rules_.setLines(lines);
    const WriteResult written = rules_.save(actionsPath_);
    // Refilled even when the save failed: the rules in memory have already changed, and the table
    // shows those.
    showActions();
    if (!written) {
        prompt_.inform(written.error);
        return false;
    }
    return true;
}

bool FilterRulesEditor::remove(int nr)
{
    ByteLines lines = rules_.lines();
    const int start = ruleStart(lines, nr);
    if (start < 0)
        return false;
    // Removing lines moves the later rules, so a remembered start could point at another rule.
    editIndex_ = -1;
    lines.remove(start, kFilterRuleLines);
    return write(lines);
}

bool FilterRulesEditor::swapWith(int nr, int other)
{
    ByteLines lines = rules_.lines();
    const int start = ruleStart(lines, nr);
    if (start < 0)
        return false;
    editIndex_ = -1;
    const int otherStart = ruleStart(lines, other);
    if (otherStart < 0) {
        showActions();
        return false;
    }
    for (int i = 0; i < kFilterRuleLines; ++i)
        lines.swapItemsAt(start + i, otherStart + i);
    return write(lines);
}

bool FilterRulesEditor::up(int nr)
{
    // A higher number lies further down the list, which is what "up" means here.
    return swapWith(nr, nr + 1);
}

bool FilterRulesEditor::down(int nr)
{
    return swapWith(nr, nr - 1);
}

FilterRulesEditor::SaveOutcome FilterRulesEditor::save()
{
    const FilterRuleFields& f = fields_;
    // The account position is also checked against the upper end because the choices can be
    // replaced after it was set.
    if (f.account < 0 || f.account >= accountChoices_.size() || f.direction < 0 || f.condition < 0 || f.action < 0
        || f.actionValue.isEmpty())
        return SaveOutcome::Nothing;
    if (f.condition == CondHasPriority) {
        // An empty or non-numeric priority gives no number and is refused like 0 or 6.
        const std::optional<int> priority = ParseDecimal32(f.conditionValue.trimmed().toLatin1());
        if (!priority || *priority < 1 || *priority > 5) {
            prompt_.inform(QStringLiteral("The priority must be a number from 1 to 5."));
            return SaveOutcome::Refused;
        }
    }
    ByteLines rule;
    rule << QByteArray::number(f.direction)
         << (f.account == 0 ? QByteArrayLiteral("0") : ValueLine(accountChoices_[f.account]))
         << QByteArray::number(f.condition) << ValueLine(f.conditionValue) << QByteArray::number(f.action)
         << ValueLine(f.actionValue);

    ByteLines lines = rules_.lines();
    // The list may have changed since open(), so the remembered start must still lie on a rule
    // boundary with six lines behind it; otherwise the rule is appended.
    const bool replace = editIndex_ >= 0 && editIndex_ % kFilterRuleLines == 0
        && editIndex_ + kFilterRuleLines <= lines.size();
    if (replace) {
        for (int i = 0; i < kFilterRuleLines; ++i)
            lines[editIndex_ + i] = rule[i];
    } else {
        // After the last whole rule: lines of a rule cut short at the end of a damaged list stay
        // behind it and never shift the new rule off its six-line boundary.
        const qsizetype whole = lines.size() - lines.size() % kFilterRuleLines;
        for (int i = 0; i < kFilterRuleLines; ++i)
            lines.insert(whole + i, rule[i]);
    }
    return write(lines) ? SaveOutcome::Saved : SaveOutcome::Failed;
}

}  // namespace vexo
