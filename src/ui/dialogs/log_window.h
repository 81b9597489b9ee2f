#pragma once
// `TForm26` "Log": the check log in a read-only text box `Memo1` with both scroll bars. Escape
// closes the window.

#include <QDialog>

class QPlainTextEdit;

namespace vexo {

class LogWindow : public QDialog {
    Q_OBJECT
public:
    explicit LogWindow(QWidget* parent = nullptr);
    void appendLines(const QStringList& lines);
    void clearLog();
    QPlainTextEdit* memo() const { return memo_; }

private:
    QPlainTextEdit* memo_;
};

}  // namespace vexo
