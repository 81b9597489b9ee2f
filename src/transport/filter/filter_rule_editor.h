#pragma once
// The filter-rule windows' logic: the rule list (one row per rule with its number, direction,
// account, condition, condition value, action and action value; sorted by a clicked column) and
// the rule editor (its six fields, the value boxes that follow the chosen condition and action,
// and the commands Open, New, Delete, Up, Down and Save). Every change writes Actions.dat whole
// and atomically and refills the list.

#include "core/base/linefile.h"
#include "transport/filter/filter_rules.h"

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

namespace vexo {

class AccountStore;
class UserPrompt;
struct AppState;

inline constexpr const char* kActionsFile = "Actions.dat";
inline constexpr const char* kActionsDamagedText = "Actions.dat is damaged";

// The text of the account "0" (every account): language line 719.
QString EveryAccountText(const AppState& app);
// The rule editor's account box: "every account" first, then the sorted account names.
QStringList FilterAccountChoices(const AccountStore& accounts, const AppState& app);

// The texts of the editor's lists: directions 0-3, conditions 0-15, actions 0-9.
QStringList FilterDirectionTexts(const AppState& app);
QStringList FilterConditionTexts(const AppState& app);
QStringList FilterActionTexts(const AppState& app);

// One row of the rule list. `nr` is the rule's position in the list when the rows were made.
struct FilterRuleRow {
    int nr = 0;
    QString direction;
    QString account;
    QString condition;
    QString conditionValue;
    QString action;
    QString actionValue;
    // The text of a column: 0 "Nr" ... 6 the action value.
    QString columnText(int column) const;
};

struct FilterRuleRows {
    QList<FilterRuleRow> rows;
    bool damaged = false;  // a line was not a number or the last rule was cut short
};

// ShowActions' rows: one per rule while a rule's first line stands before the last line of the
// list; the filling ends at the first rule that cannot be shown (the rows so far stay). A
// number outside the table of its kind is shown as it stands.
FilterRuleRows BuildFilterRuleRows(const ByteLines& lines, const AppState& app);

// The rule list as a table: columns "Nr", "Type", "Account", "Action", "Reason", "Do", "Action".
class FilterRuleListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumns = 7;
    static QStringList ColumnTitles();

    explicit FilterRuleListModel(QObject* parent = nullptr);

    // Replaces the rows, in rule order.
    void setRows(const QList<FilterRuleRow>& rows);
    const QList<FilterRuleRow>& rows() const { return rows_; }
    // The rule number of a shown row; -1 outside the rows.
    int ruleNumberAt(int row) const;

    // A click on a column header: the same column again turns the direction over; then the rows
    // are sorted by that column's text without regard to letter case, the order reversed while
    // the direction flag is off (it starts off).
    void columnClicked(int column);
    int sortColumn() const { return sortColumn_; }
    bool sortAscending() const { return ascending_; }

    // The titles may be replaced by a language file.
    void setColumnTitles(const QStringList& titles);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // A column title set through the view (the language texts).
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;

private:
    QList<FilterRuleRow> rows_;
    QStringList titles_;
    int sortColumn_ = -1;
    bool ascending_ = false;
};

// The six fields of the rule editor: a position in each of the four lists (-1 = none chosen)
// and the texts of the two value boxes with their lists.
struct FilterRuleFields {
    int account = -1;            // ComboBox6: 0 every account, then the names
    QString accountText;         // its text (a rule of an account that is gone shows its name)
    int direction = -1;          // ComboBox5
    int condition = -1;          // ComboBox1
    QString conditionValue;      // ComboBox4
    QStringList conditionItems;
    int action = -1;             // ComboBox2
    QString actionValue;         // ComboBox3
    QStringList actionItems;
};

class FilterRulesEditor {
public:
    FilterRulesEditor(FilterRuleList& rules, const QString& actionsPath, const AppState& app, UserPrompt& prompt);

    FilterRuleListModel& model() { return model_; }
    FilterRuleFields& fields() { return fields_; }
    const FilterRuleFields& fields() const { return fields_; }
    // The first line of the rule being edited, -1 for a new rule.
    int editIndex() const { return editIndex_; }

    // What the value boxes and the account box offer.
    void setAccountChoices(const QStringList& choices) { accountChoices_ = choices; }
    const QStringList& accountChoices() const { return accountChoices_; }
    void setFolderChoices(const QStringList& folders);
    void setTemplateNames(const QStringList& names) { templateNames_ = names; }

    // ShowActions: refills the list; a damaged list shows "Actions.dat is damaged".
    void showActions();

    // The condition or the action chosen: the value box follows it.
    void conditionChanged(int condition);
    void actionChanged(int action);

    // Open: the editor takes the rule `nr` (a row's "Nr"). False when there is no such rule.
    bool open(int nr);
    // Set new action: the next Save appends.
    void newRule() { editIndex_ = -1; }
    // A new rule for mail from `address`: incoming mail of every account whose sender is it.
    void prepareSenderRule(const QString& address);

    // Delete, Up (the rule changes places with the one after it and runs later), Down (with the
    // one before it). Each resets the edit index, saves and refills; false when nothing changed.
    bool remove(int nr);
    bool up(int nr);
    bool down(int nr);

    // Save: only with an account, a direction, a condition and an action chosen and an action
    // value; the rule replaces the one being edited or is appended after the last whole rule.
    enum class SaveOutcome { Nothing, Refused, Failed, Saved };
    SaveOutcome save();

private:
    // The first line of rule `nr` when the list holds the whole rule, else -1.
    int ruleStart(const ByteLines& lines, int nr) const;
    bool write(const ByteLines& lines);
    // Rules `nr` and `other` change places; with no rule `other` the list is only refilled.
    bool swapWith(int nr, int other);

    FilterRuleList& rules_;
    QString actionsPath_;
    const AppState& app_;
    UserPrompt& prompt_;
    FilterRuleListModel model_;
    FilterRuleFields fields_;
    QStringList accountChoices_;
    QStringList folderChoices_;
    QStringList templateNames_;
    int editIndex_ = -1;
};

}  // namespace vexo
