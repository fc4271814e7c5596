#include "chat/windows/ChatPrompts.h"

#include "chat/windows/AddUserDlg.h"
#include "chat/windows/TextPromptDlg.h"
#include "mainwnd/windows/ModalRunner.h"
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

void RegisterChatPrompts() {
    ChatPrompts().addUser = [](QWidget* parent, AddUserMode mode) -> std::optional<AddedUser> {
        CAddUserDlg dialog(parent, mode == AddUserMode::IgnoreList ? CAddUserDlg::Mode::Ignore
                                                                   : CAddUserDlg::Mode::Hotlist);
        if (mainwnd::RunModal(dialog) != QDialog::Accepted) return std::nullopt;
        // An add with an empty user or network adds nothing.
        if (dialog.UserName().empty() || dialog.Network().empty()) return std::nullopt;
        return AddedUser{dialog.Network(), dialog.UserName()};
    };
    ChatPrompts().text = [](QWidget* parent,
                            const TextPromptRequest& request) -> std::optional<std::string> {
        CTextPromptDlg dialog(parent);
        dialog.title = request.title;
        dialog.prompt = request.prompt;
        dialog.value = request.value;
        dialog.maxLength = request.maxLength;
        return dialog.Ask();
    };
}
