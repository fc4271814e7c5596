#pragma once
// The node's message boxes: each is printed as "message TITLE TEXT", answered as a closed box.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "core/MessagePrompts.h"
#include "core/SettingsStore.h"
#include "node/NodeShell.h"

namespace node {

class CPrintedMessages : public IMessagePrompts {
  public:
    explicit CPrintedMessages(CNodeShell& shell) : m_shell(shell) {}
    ui::PromptAnswer Message(const std::string& title, const std::string& text, ui::PromptIcon,
                             ui::PromptButtons buttons) override {
        m_shell.Print({"message", title, text});
        return ClosedAnswer(buttons);
    }

  private:
    CNodeShell& m_shell;
};

}  // namespace node
