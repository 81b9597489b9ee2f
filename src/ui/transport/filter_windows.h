#pragma once
// The filter-rule windows: the rule list `TForm15` "Filter" (`ListView1` with seven columns
// sorted by a clicked header, "Set new action", "Close" and the pop-up menu "Open", "Delete",
// "Up", "Down") and the rule editor `TForm24` "Filter" (account, direction, condition with its
// value, action with its value, "Save", "Close"). Both show one FilterRulesEditor, which belongs
// to a login (bind / unbind); every change it makes writes Actions.dat and refills the list.

#include "transport/filter/filter_rule_editor.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTreeView;

namespace vexo {

// `TForm24`: the six lists of one rule.
class FilterRuleEditorWindow : public QDialog {
    Q_OBJECT
public:
    explicit FilterRuleEditorWindow(QWidget* parent = nullptr);

    void bind(FilterRulesEditor* editor);
    FilterRulesEditor* editor() const { return editor_; }

    // The folder paths and template names the value boxes offer, asked for before each use.
    std::function<QStringList()> folderPaths;
    std::function<QStringList()> templateNames;
    // Hands the current folders and templates to the editor.
    void refreshChoices();

    // Editor fields → lists, lists → editor fields.
    void showFields();
    void readFields();
    // RefreshAccountLists: the account list anew, its first entry chosen.
    void setAccountChoices(const QStringList& choices);
    // The preparation of the main window's filter command: the action value follows the action.
    void prepare();

    void conditionChanged(int condition);  // ComboBox1Change
    void actionChanged(int action);        // ComboBox2Change
    void save();                           // BitBtn1Click

    QComboBox* accountBox() const { return account_; }            // ComboBox6
    QComboBox* directionBox() const { return direction_; }        // ComboBox5
    QComboBox* conditionBox() const { return condition_; }        // ComboBox1
    QComboBox* conditionValueBox() const { return conditionValue_; }  // ComboBox4
    QComboBox* actionBox() const { return action_; }              // ComboBox2
    QComboBox* actionValueBox() const { return actionValue_; }    // ComboBox3
    QPushButton* saveButton() const { return save_; }             // BitBtn1
    QPushButton* closeButton() const { return close_; }           // BitBtn2

private:
    // Reads the lists, runs `command` with the current folders and templates, shows the fields.
    void change(const std::function<void(FilterRulesEditor&)>& command);

    FilterRulesEditor* editor_ = nullptr;
    bool filling_ = false;
    QComboBox* account_;
    QComboBox* direction_;
    QComboBox* condition_;
    QComboBox* conditionValue_;
    QComboBox* action_;
    QComboBox* actionValue_;
    QPushButton* save_;
    QPushButton* close_;
};

// `TForm15`: the rule list.
class FilterListWindow : public QDialog {
    Q_OBJECT
public:
    explicit FilterListWindow(FilterRuleEditorWindow* editorWindow, QWidget* parent = nullptr);
    ~FilterListWindow() override;

    // The login's rules; unbind hides both windows and drops the editor.
    void bind(std::unique_ptr<FilterRulesEditor> editor);
    void unbind();
    FilterRulesEditor* editor() const { return editor_.get(); }
    FilterRuleEditorWindow* editorWindow() const { return editorWindow_; }

    // ShowActions.
    void showActions();

    // The commands on the selected row (none selected: nothing).
    void openSelected();     // Open1Click, ListView1DblClick
    void deleteSelected();   // Lschen1Click, the Delete key
    void upSelected();       // Up1Click
    void downSelected();     // Down1Click
    void newRule();          // BitBtn1Click
    // The rule number of the selected row, -1 without one.
    int selectedRule() const;
    void selectRow(int row);

    QTreeView* ruleList() const { return list_; }   // ListView1
    QMenu* ruleMenu() const { return menu_; }       // PopupMenu1
    QPushButton* newButton() const { return new_; } // BitBtn1
    QPushButton* closeButton() const { return close_; }  // BitBtn2

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void useModel(FilterRuleListModel* model);
    void fitColumns();
    void showEditor();

    QPointer<FilterRuleEditorWindow> editorWindow_;
    std::unique_ptr<FilterRulesEditor> editor_;
    // Shown while no login's rules are bound; it keeps the column titles a language gives.
    FilterRuleListModel emptyModel_;
    QMetaObject::Connection resetConnection_;
    QTreeView* list_;
    QMenu* menu_;
    QPushButton* new_;
    QPushButton* close_;
};

}  // namespace vexo
