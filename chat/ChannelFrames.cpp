/*
 * Gives frames the shape an old peer reads and trims their text to a send limit. AppendHostFrame
 * chooses OldForm by overload, then has FitText shorten what is left; texts stay views into the
 * caller's data throughout.
 */
#include "chat/ChannelFrames.h"

#include "core/Codepage.h"

namespace chanframe {

FieldReader& FieldReader::Text(std::string_view& text) {
    text = m_r.TextWhile([](uint8_t c) { return c != 0; });
    // The NUL is skipped only if a byte is left, so a last text without one still reads.
    if (m_r.Has(1)) m_r.Skip(1);
    return *this;
}

namespace {

template <class Old, class M>
Old UserFields(const M& m) {
    return {.userId = m.userId,
            .ip = m.ip,
            .port = m.port,
            .connectionType = m.connectionType,
            .files = m.files};
}

}  // namespace

OldUserJoined OldForm(const UserJoined& m) {
    return UserFields<OldUserJoined>(m);
}
OldUserJoined OldForm(const UserJoinedIp& m) {
    return UserFields<OldUserJoined>(m);
}
OldUserEntry OldForm(const UserEntry& m) {
    return UserFields<OldUserEntry>(m);
}

OldUserChanged OldForm(const UserChanged& m) {
    return {.oldUserId = m.oldUserId,
            .oldIp = m.oldIp,
            .oldPort = m.oldPort,
            .now = UserFields<OldUserChanged::User>(m.now)};
}

ActionLine OldForm(const Notice& m) {
    return {.user = Notice::kOldUser, .text = m.text};
}
ActionLine OldForm(const CommandEcho& m) {
    return {.user = CommandEcho::kOldUser, .text = m.text};
}

std::string_view FitText(std::string_view text, size_t fixedBytes, size_t limit) {
    if (fixedBytes + text.size() <= limit) return text;
    // Without this the unsigned subtraction below would wrap. With 10 fixed bytes and a limit of
    // 800, a text keeps at most 790.
    if (fixedBytes >= limit) return {};
    // Only the cut's length is used, so the result views the caller's text, not a temporary.
    return text.substr(0, CutText(text, limit - fixedBytes).size());
}

std::optional<OldHostLine> LineForOldHost(std::string_view line) {
    if (!line.starts_with('/')) return OldLine{.text = line};
    for (std::string_view command : {"/me ", "/action ", "/emote "}) {
        // A bare "/me " has nothing to send and ends as nullopt.
        if (line.starts_with(command) && line.size() > command.size())
            return OldAction{.text = line.substr(command.size())};
    }
    return std::nullopt;
}

}  // namespace chanframe
