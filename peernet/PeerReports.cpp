#include "peernet/PeerReports.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/Util.h"

std::string FormatWhoisReport(std::string_view user, uint16_t connectionType, uint32_t filesShared,
                              uint32_t onlineSeconds, std::string_view availability,
                              std::time_t now) {
    char when[64] = {};
    if (!ctime_r(&now, when)) when[0] = '\0';
    std::string_view whenText(when);
    // The C library's text ends in a newline; the next line of the report takes its place.
    if (!whenText.empty() && whenText.back() == '\n') whenText.remove_suffix(1);
    std::string text = "Reported by Tulgo Peer Network remote host";
    text += "\r\nTime/date of report: ";
    text += whenText;
    text += "\r\nUser Name: ";
    text += user;
    text += "\r\nConnection Type: ";
    text += FormatConnectionType(connectionType);
    text += "\r\nFiles shared: ";
    text += std::to_string(static_cast<int32_t>(filesShared));
    text += "\r\nElapsed time online: ";
    text += FormatDuration(onlineSeconds);
    text += "\r\nTransfer Status: ";
    // The availability text begins with its four-digit number, which the report leaves out.
    text += availability.size() > 4 ? availability.substr(4) : availability;
    return text;
}

std::string FormatWhoisFailure(std::string_view user, std::string_view reason) {
    std::string text = "Whois query failed.\r\nUser: ";
    text += user;
    text += "\r\n\r\n";
    text += reason;
    text += "\r\n";
    return text;
}

bool ParseBusyReason(std::string_view reason, uint32_t& position) {
    position = 0;
    if (!reason.starts_with("Busy")) return false;
    if (!reason.substr(4).starts_with(" (")) return true;
    // The digits after "Busy (", as far as they go; an absurd count stays the largest u32.
    uint64_t value = 0;
    for (char c : reason.substr(6)) {
        if (c < '0' || c > '9') break;
        value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(c - '0'), UINT32_MAX);
    }
    position = static_cast<uint32_t>(value);
    return true;
}
