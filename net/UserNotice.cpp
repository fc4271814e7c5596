#include "net/UserNotice.h"

void ShowUserNotice(const std::string& text) {
    if (IUserNotice* notice = services().userNotice) notice->ShowMessageBox(text);
}
