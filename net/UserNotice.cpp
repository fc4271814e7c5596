/*
 * Words the notice about a port that could not be opened and hands notices to the registered
 * message box, dropping them when there is none.
 */
#include "net/UserNotice.h"

#include "core/LanguageTable.h"
#include "net/AsyncConnection.h"

namespace {
constexpr int kTextPort = 1302;
}  // namespace

void ShowUserNotice(const std::string& text) {
    if (IUserNotice* notice = services().userNotice) notice->ShowMessageBox(text);
}

void ShowPortRefused(int failedSlot, uint16_t port, int error, int keepsSlot, uint16_t kept,
                     int noneSlot) {
    // Starting from a std::string makes each + append text to it.
    std::string text = std::string(LangText(failedSlot)) + "\r\n" + LangText(kTextPort) + " " +
                       std::to_string(port) + ": " + SocketStatusText(error) + "\r\n";
    if (kept != 0)
        text += std::string(LangText(keepsSlot)) + " " + std::to_string(kept) + ".";
    else
        text += LangText(noneSlot);
    ShowUserNotice(text);
}
