#pragma once
// The two small modal dialogs the contact windows ask through: the add-user dialog (a user name
// and a network) and the one-line text prompt. The dialogs register themselves here at start-up;
// tests answer in their place. While one is missing the window says so instead.
#include <QWidget>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

struct AddedUser {
    std::string network;
    std::string user;
};

enum class AddUserMode { Hotlist = 0, IgnoreList = 1 };

struct TextPromptRequest {
    std::string title;
    std::string prompt;
    std::string value;
    size_t maxLength = 50;
};

struct CChatPrompts {
    // None when the dialog was cancelled.
    std::function<std::optional<AddedUser>(QWidget* parent, AddUserMode mode)> addUser;
    std::function<std::optional<std::string>(QWidget* parent, const TextPromptRequest& request)>
        text;
};

CChatPrompts& ChatPrompts();
// The client's dialogs: CAddUserDlg and CTextPromptDlg.
void RegisterChatPrompts();

// Through the registered dialog; without one a message box tells the user that the dialog is
// not part of this version, and the answer is none.
std::optional<AddedUser> AskAddUser(QWidget* parent, AddUserMode mode);
std::optional<std::string> AskText(QWidget* parent, const TextPromptRequest& request);
