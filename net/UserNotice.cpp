#include "net/UserNotice.h"

namespace {
IUserNotice* g_noticeHook = nullptr;
}  // namespace

void SetUserNotice(IUserNotice* notice) {
    g_noticeHook = notice;
}

IUserNotice* UserNotice() {
    return g_noticeHook;
}

void ShowUserNotice(const std::string& text) {
    if (g_noticeHook) g_noticeHook->ShowMessageBox(text);
}
