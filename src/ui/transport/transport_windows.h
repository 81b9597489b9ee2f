#pragma once
// The accounts window and the filter-rule windows in the program: their factories, the login's
// editors made when a login's data opens and dropped before it is freed, the start-up steps they
// take part in (RefreshAccountLists, filling the rule list), what they tell the other windows
// (account lists and menus, the folder tree) and the main window's Accounts and Filter commands.

class QString;
class QWidget;

namespace vexo {

class Program;

// "Form28", "Form24" and "Form15".
QWidget* MakeAccountsWindow(Program& program);
QWidget* MakeFilterRuleEditorWindow(Program& program);
QWidget* MakeFilterListWindow(Program& program);

// Options › Accounts: the accounts window prepared with the folder list and shown.
void ShowAccountsWindow(Program& program);
// Options › Filter: the rule editor prepared and the rule list shown.
void ShowFilterListWindow(Program& program);
// The message list's "Filter": the rule editor prepared as for Options › Filter, set to a new
// rule for incoming mail of every account from `address`, and shown.
void ShowSenderRuleEditor(Program& program, const QString& address);

}  // namespace vexo
