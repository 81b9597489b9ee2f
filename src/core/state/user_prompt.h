#pragma once
// Questions and notices to the user. The logic never shows a window itself: it asks through this
// interface, which the windows implement and the tests script.

#include <QString>

namespace vexo {

enum class PromptAnswer { Yes, No, Cancel, Ok };

enum class PromptButtons { YesNo, YesNoCancel, Ok };

class UserPrompt {
public:
    virtual ~UserPrompt() = default;
    // A question box (caption QuestionCaption) or, with PromptButtons::Ok, an information box.
    virtual PromptAnswer ask(const QString& text, PromptButtons buttons) = 0;
    // An information box with OK.
    virtual void inform(const QString& text) { ask(text, PromptButtons::Ok); }
    // An input box with a caption, a prompt and the text it starts with; false when cancelled
    // (then `text` is left as it was). Without a window to ask, every input box is cancelled.
    virtual bool askText(const QString& /*caption*/, const QString& /*label*/, QString& /*text*/) { return false; }
};

// Answers every question with a fixed answer; the default where no window is there to ask.
class FixedAnswerPrompt : public UserPrompt {
public:
    explicit FixedAnswerPrompt(PromptAnswer answer = PromptAnswer::No) : answer_(answer) {}
    PromptAnswer ask(const QString&, PromptButtons buttons) override
    {
        return buttons == PromptButtons::Ok ? PromptAnswer::Ok : answer_;
    }
private:
    PromptAnswer answer_;
};

}  // namespace vexo
