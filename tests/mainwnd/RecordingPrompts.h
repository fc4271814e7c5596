#pragma once
// The prompts of the main window's tests: every message box is written down and answered OK;
// every chooser is closed without a choice.
#include <optional>
#include <string>
#include <vector>

#include "ui/windows/Prompts.h"

namespace maintest {

class RecordingPrompts : public ui::IPrompts {
  public:
    ui::PromptAnswer Message(QWidget*, const std::string& title, const std::string& text,
                             ui::PromptIcon icon, ui::PromptButtons buttons) override {
        titles.push_back(title);
        messages.push_back(text);
        icons.push_back(icon);
        this->buttons.push_back(buttons);
        return ui::PromptAnswer::Ok;
    }
    std::optional<std::string> OpenFileName(QWidget*, const std::string&, const std::string&,
                                            const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> SaveFileName(QWidget*, const std::string&, const std::string&,
                                            const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> FolderName(QWidget*, const std::string&,
                                          const std::string&) override {
        return std::nullopt;
    }
    std::optional<uint32_t> ChooseColor(QWidget*, uint32_t) override { return std::nullopt; }
    std::optional<QFont> ChooseFont(QWidget*, const QFont&) override { return std::nullopt; }

    std::vector<std::string> titles;
    std::vector<std::string> messages;
    std::vector<ui::PromptIcon> icons;
    std::vector<ui::PromptButtons> buttons;
};

}  // namespace maintest
