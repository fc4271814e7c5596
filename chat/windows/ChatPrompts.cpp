#include "chat/windows/ChatPrompts.h"

#include "ui/windows/Prompts.h"

namespace {

void SayDialogMissing(QWidget* parent, const char* what) {
    ui::Prompts().Message(
        parent, "Tulgo",
        std::string(what) + " is not part of this version of Tulgo yet; a later version adds it.",
        ui::PromptIcon::Information, ui::PromptButtons::Ok);
}

}  // namespace

CChatPrompts& ChatPrompts() {
    static CChatPrompts prompts;
    return prompts;
}

std::optional<AddedUser> AskAddUser(QWidget* parent, AddUserMode mode) {
    if (!ChatPrompts().addUser) {
        SayDialogMissing(parent, "The Add User dialog");
        return std::nullopt;
    }
    return ChatPrompts().addUser(parent, mode);
}

std::optional<std::string> AskText(QWidget* parent, const TextPromptRequest& request) {
    if (!ChatPrompts().text) {
        SayDialogMissing(parent, "The text prompt");
        return std::nullopt;
    }
    return ChatPrompts().text(parent, request);
}
