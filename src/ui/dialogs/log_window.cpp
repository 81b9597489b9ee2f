/*
 * Collects log lines in a read-only text box that keeps its content until clearLog is called.
 */
#include "ui/dialogs/log_window.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace vexo {

LogWindow::LogWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form26"));
    setWindowTitle(QStringLiteral("Log"));
    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName(QStringLiteral("Memo1"));
    memo_->setReadOnly(true);
    // Long entries run on to the right, so each line of the log stays on one row.
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(memo_);
    resize(560, 360);
}

void LogWindow::appendLines(const QStringList& lines)
{
    // Each string starts a new paragraph after the existing text, so it needs no line break.
    for (const QString& line : lines)
        memo_->appendPlainText(line);
}

void LogWindow::clearLog()
{
    memo_->clear();
}

}  // namespace vexo
