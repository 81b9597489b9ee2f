/*
 * Puts the program's questions and text requests into modal Qt boxes and hands the user's choice
 * back to the caller. Both methods build their box on the stack and block in exec() until it is
 * closed.
 */
#include "ui/login/message_box_prompt.h"

#include "core/state/app_state.h"

#include <QInputDialog>
#include <QMessageBox>

namespace vexo {

PromptAnswer MessageBoxPrompt::ask(const QString& text, PromptButtons buttons)
{
    QMessageBox box(parent_);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    switch (buttons) {
    case PromptButtons::Ok:
        box.setIcon(QMessageBox::Information);
        box.setWindowTitle(QString());
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        return PromptAnswer::Ok;
    case PromptButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case PromptButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    box.setIcon(QMessageBox::Question);
    // With app_ set, the caption is read at this moment, so that AppState must outlive the prompt.
    const QString caption = app_ ? app_->questionCaption : questionCaption_;
    box.setWindowTitle(caption.isEmpty() ? QStringLiteral("Question") : caption);
    const int answer = box.exec();
    if (answer == QMessageBox::Yes)
        return PromptAnswer::Yes;
    if (answer == QMessageBox::No)
        return PromptAnswer::No;
    // Escape in the Yes/No/Cancel box ends here; in the Yes/No box Qt takes it as No.
    return PromptAnswer::Cancel;
}

bool MessageBoxPrompt::askText(const QString& caption, const QString& label, QString& text)
{
    QInputDialog box(parent_);
    box.setWindowTitle(caption);
    box.setLabelText(label);
    box.setTextValue(text);
    if (box.exec() != QDialog::Accepted)
        return false;
    // Written only after OK, so a cancelled box leaves the caller's string unchanged.
    text = box.textValue();
    return true;
}

}  // namespace vexo
