#pragma once
// UserPrompt shown as plain message boxes: a question box with Yes/No, an information box with OK
// and an empty caption; input boxes as a one-line text dialog.

#include "core/state/user_prompt.h"

#include <QString>

class QWidget;

namespace vexo {

struct AppState;

class MessageBoxPrompt : public UserPrompt {
public:
    // `questionCaption`: the caption of question boxes (language line 761 once a language is
    // applied); "Question" when empty.
    explicit MessageBoxPrompt(QWidget* parent = nullptr, QString questionCaption = QString())
        : parent_(parent), questionCaption_(std::move(questionCaption)) {}
    // The question caption read from `app` each time a box is shown, so a language applied later
    // is followed.
    MessageBoxPrompt(QWidget* parent, const AppState* app) : parent_(parent), app_(app) {}
    PromptAnswer ask(const QString& text, PromptButtons buttons) override;
    bool askText(const QString& caption, const QString& label, QString& text) override;
private:
    QWidget* parent_;
    QString questionCaption_;
    const AppState* app_ = nullptr;
};

}  // namespace vexo
