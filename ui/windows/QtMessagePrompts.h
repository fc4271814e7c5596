#pragma once
// The message boxes of the Qt-free layers, shown through ui::Prompts().
#include "core/MessagePrompts.h"

namespace ui {

class CQtMessagePrompts final : public IMessagePrompts {
  public:
    PromptAnswer Message(const std::string& title, const std::string& text, PromptIcon icon,
                         PromptButtons buttons) override;
};

}  // namespace ui
