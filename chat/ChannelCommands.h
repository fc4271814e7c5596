#pragma once
// The hosted channel's slash commands (CChannelManager::ExecuteCommand) and its saved
// configurations: numbered text files of commands that restore a channel's state when run.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CChannelManager;

namespace chancmd {

// A number as the commands read one: leading blanks, an optional sign, the leading digits;
// anything else reads as 0. A value past the int range stays at its end, so it never wraps
// into range.
int64_t ReadNumber(std::string_view text);

}  // namespace chancmd

namespace chancfg {

constexpr unsigned kMaxSaved = 100;
constexpr unsigned kMaxLoaded = 1000;

// "chcfg<N>.txt" in the data folder.
std::string FilePath(unsigned number);
// A file name of that form, in any letter case.
bool IsFileName(std::string_view fileName);
bool Exists(unsigned number);
// The configuration a channel of that name loads when the host's own user joins it: the name
// must be the plain decimal writing of 1..1000.
std::optional<unsigned> AutoLoadNumber(std::string_view channelName);
// The file that restores the channel: name, visibility, topic, message of the day, limit, the
// settings, the logins and the bans that never expire, as command lines ended by CR LF.
std::string Render(const CChannelManager& channel);
// The lines of a file that run as commands, in file order. Lines that are too long, hold
// control bytes, do not begin with "/" or would load, save, log in or list logins are left out.
std::vector<std::string_view> CommandLines(std::string_view file);

}  // namespace chancfg
