#pragma once
// UserPrompt shown as plain message boxes: a question box with Yes/No, an information box with OK
// and an empty caption.

#include "core/state/user_prompt.h"

class QWidget;

namespace vexo {

class MessageBoxPrompt : public UserPrompt {
public:
    explicit MessageBoxPrompt(QWidget* parent = nullptr) : parent_(parent) {}
    PromptAnswer ask(const QString& text, PromptButtons buttons) override;
private:
    QWidget* parent_;
};

}  // namespace vexo
