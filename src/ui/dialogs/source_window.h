#pragma once
// `TForm23` "Sourcecode": a mail's stored source in the read-only `Memo1` (both scroll bars),
// the subject in the caption, and `Button1` "Close". Escape closes it.

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace vexo {

class SourceWindow : public QDialog {
    Q_OBJECT
public:
    explicit SourceWindow(QWidget* parent = nullptr);
    void showSource(const QString& subject, const QString& source);
    QPlainTextEdit* memo() const { return memo_; }
    QPushButton* closeButton() const { return close_; }

private:
    QPlainTextEdit* memo_;
    QPushButton* close_;
};

}  // namespace vexo
