#pragma once
// The texts the peer network hands the user about other users: whois reports and failures, and
// the reading of a refusal's reason. One form for the engine's own answers and the uplink's.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

// "Reported by Tulgo Peer Network remote host", the local time of `now`, user name, connection
// type, files shared, time online and transfer status (the availability text without its first
// four characters when it is longer than four).
std::string FormatWhoisReport(std::string_view user, uint16_t connectionType, uint32_t filesShared,
                              uint32_t onlineSeconds, std::string_view availability,
                              std::time_t now);
// "Whois query failed.\r\nUser: %s\r\n\r\n%s\r\n".
std::string FormatWhoisFailure(std::string_view user, std::string_view reason);
// A refusal reason beginning "Busy": true, with the number after "Busy (" as the position (0
// when those characters do not follow).
bool ParseBusyReason(std::string_view reason, uint32_t& position);
