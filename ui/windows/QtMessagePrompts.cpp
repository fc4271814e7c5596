/*
 * Forwards message boxes to ui::Prompts(), passing nullptr first because this interface has no
 * window to give.
 */
#include "ui/windows/QtMessagePrompts.h"

#include "ui/windows/Prompts.h"

namespace ui {

PromptAnswer CQtMessagePrompts::Message(const std::string& title, const std::string& text,
                                        PromptIcon icon, PromptButtons buttons) {
    return Prompts().Message(nullptr, title, text, icon, buttons);
}

}  // namespace ui
