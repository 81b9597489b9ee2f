/*
 * Shows a message's source text in a read-only box; one window can be reused, as each showSource
 * call replaces both title and text.
 */
#include "ui/dialogs/source_window.h"

#include "ui/common/dialog_parts.h"
#include "ui/texts/window_texts_ui.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vexo {

SourceWindow::SourceWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form23"));
    setWindowTitle(QStringLiteral("Sourcecode"));
    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName(QStringLiteral("Memo1"));
    memo_->setReadOnly(true);
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // A fixed-width font without wrapping keeps the columns and line breaks of the source as they
    // are.
    memo_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    close_ = NamedButton(this, "Button1");
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(memo_);
    layout->addLayout(ButtonRow({}, {close_}));
    ApplyWindowRows(this, TextGroup::Windows, {});
    resize(640, 480);
}

void SourceWindow::showSource(const QString& subject, const QString& source)
{
    setWindowTitle(subject);
    memo_->setPlainText(source);
    // show() returns at once without waiting for the window to close. raise() brings it to the
    // front if it was already open behind others.
    show();
    raise();
}

}  // namespace vexo
