#pragma once
// Message boxes that write down "title: text" of each box and close it without a choice, or
// answer it with the given answer.
#include <optional>
#include <string>
#include <vector>

#include "core/MessagePrompts.h"

namespace testsupport {

class RecordingMessages : public IMessagePrompts {
  public:
    ui::PromptAnswer Message(const std::string& title, const std::string& text, ui::PromptIcon,
                             ui::PromptButtons buttons) override {
        shown.push_back(title + ": " + text);
        return answer.value_or(ClosedAnswer(buttons));
    }
    std::vector<std::string> shown;
    std::optional<ui::PromptAnswer> answer;
};

}  // namespace testsupport
