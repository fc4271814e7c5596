#pragma once
// Opening something in the desktop's programs on a command of the user, who is told whenever
// that fails: in a box at once when nothing could be started (no address, no opener), and in a
// box from the main loop when the opener ran and failed. The opener runs detached, so the
// user-interface thread never waits for it. Each answers whether the opener started.
#include <string>
#include <string_view>

#include "platform/Shell.h"

// A web address in the user's browser; what names it in the box ("Online Help").
bool OpenWebAddressOrSay(const std::string& url, const std::string& what);
// A page of the product's web site (WebSiteUrl); a host setting that makes no address is said.
bool OpenWebSitePageOrSay(std::string_view path, const std::string& what);
// A local file or folder with the desktop's default program for it.
bool OpenLocalPathOrSay(const std::string& path, const std::string& what);
// What tells the user in a box from the main loop that what a program was started for failed
// after its start (the opener's or a launch tool's failure on its reaper thread).
platform::OpenerFailure SayLaterNotOpened(const std::string& what);
