/*
 * Opens web addresses, site pages and local paths through the platform layer and tells the user
 * when that fails. A failure to start is shown at once by SayNotOpened; a later one comes through
 * the callback from SayLaterNotOpened.
 */
#include "core/DesktopOpen.h"

#include "core/MessagePrompts.h"
#include "core/TulgoApp.h"
#include "platform/EventLoop.h"
#include "platform/Launch.h"
#include "platform/Shell.h"

namespace {

// Returns false so that callers can chain it after a failed open with || and pass the result on.
bool SayNotOpened(const std::string& what, const std::string& reason) {
    AskMessage("Tulgo", what + " could not be opened.\r\n\r\n" + reason, ui::PromptIcon::Warning,
               ui::PromptButtons::Ok);
    return false;
}

}  // namespace

platform::OpenerFailure SayLaterNotOpened(const std::string& what) {
    // The failure arrives on a reaper thread; the box opens on the main loop's.
    return [what](const std::string& reason) {
        // Both texts are captured by value, because the box opens after this callback has
        // returned.
        platform::PostToMainLoop([what, reason] { SayNotOpened(what, reason); });
    };
}

bool OpenWebAddressOrSay(const std::string& url, const std::string& what) {
    std::string reason;
    return platform::OpenWebAddress(url, &reason, SayLaterNotOpened(what)) ||
           SayNotOpened(what, reason);
}

bool OpenWebSitePageOrSay(std::string_view path, const std::string& what) {
    const std::string url = WebSiteUrl(std::string(path));
    if (url.empty())
        return SayNotOpened(what, "The web site's address is not set: the setting \"" +
                                      std::string(kWebSiteHost.key) + "\" names no host.");
    return OpenWebAddressOrSay(url, what);
}

bool OpenLocalPathOrSay(const std::string& path, const std::string& what) {
    std::string reason;
    return platform::OpenLocalPath(path, &reason, SayLaterNotOpened(what)) ||
           SayNotOpened(what, reason);
}
