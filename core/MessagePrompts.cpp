/*
 * Sends a question to the registered message box, or answers it at once as if the box had been
 * closed. The closed answer depends on the buttons alone, so YesNo gives No while YesNoCancel
 * falls through to Cancel.
 */
#include "core/MessagePrompts.h"

ui::PromptAnswer ClosedAnswer(ui::PromptButtons buttons) {
    switch (buttons) {
        case ui::PromptButtons::Ok:
            return ui::PromptAnswer::Ok;
        case ui::PromptButtons::YesNo:
        case ui::PromptButtons::YesNoDefaultNo:
            return ui::PromptAnswer::No;
        case ui::PromptButtons::OkCancel:
        case ui::PromptButtons::YesNoCancel:
            break;
    }
    return ui::PromptAnswer::Cancel;
}

ui::PromptAnswer AskMessage(const std::string& title, const std::string& text, ui::PromptIcon icon,
                            ui::PromptButtons buttons) {
    if (IMessagePrompts* prompts = services().messagePrompts)
        return prompts->Message(title, text, icon, buttons);
    return ClosedAnswer(buttons);
}
