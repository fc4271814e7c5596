/*
 * Turns command lines into handler calls, and fields into tab-separated output. Execute splits a
 * line, finds the handler by the first two fields, splits again to fit that command's argument
 * count, and closes with one ok or err line. Handlers answer through Print, which also remembers
 * each line's first field in order of printing, so that TakeSeenKind can later find and use up an
 * event that has already gone by.
 */
#include "node/NodeShell.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace node {

std::vector<std::string> SplitFields(std::string_view line, size_t maxFields) {
    const bool tabs = line.find('\t') != std::string_view::npos;
    std::vector<std::string> fields;
    size_t at = 0;
    while (at <= line.size()) {
        if (!tabs)
            while (at < line.size() && line[at] == ' ') ++at;
        // A line with tabs that ends in one comes round once more with at equal to its size and
        // gets an empty last field: "a\tb\t" gives a, b and "". Without tabs, trailing blanks add
        // nothing.
        if (at == line.size() && (!tabs || fields.empty())) break;
        // Tested before the next separator is sought, so the last field keeps its inner tabs or
        // blanks; only the blanks before it are gone.
        if (maxFields != 0 && fields.size() + 1 == maxFields) {
            fields.emplace_back(line.substr(at));
            break;
        }
        size_t end = line.find(tabs ? '\t' : ' ', at);
        if (end == std::string_view::npos) end = line.size();
        fields.emplace_back(line.substr(at, end - at));
        at = end + 1;
    }
    return fields;
}

std::string Escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control bytes
        // without the cast.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

std::string DottedIp(uint32_t ipNet) {
    char text[INET_ADDRSTRLEN] = "0.0.0.0";
    inet_ntop(AF_INET, &ipNet, text, sizeof text);
    return text;
}

std::string JoinFields(const std::vector<std::string>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) line += '\t';
        line += Escape(fields[i]);
    }
    return line;
}

bool ParseUnsigned(const std::string& text, int base, uint64_t max, uint64_t& out) {
    // strtoull accepts a sign and would turn "-1" into a huge value, so signs are refused first.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), &end, base);
    // errno catches overflow, *end trailing text such as "12x"; out keeps its old value on
    // failure.
    if (errno || *end || v > max) return false;
    out = v;
    return true;
}

void CNodeShell::Add(const std::string& family, const std::string& command, size_t argCount,
                     Handler handler) {
    // Adding the same pair again replaces the earlier handler.
    m_commands[{family, command}] = Command{argCount, std::move(handler)};
}

void CNodeShell::Print(const std::vector<std::string>& fields) {
    if (!fields.empty()) m_seenKinds.push_back(fields[0]);
    m_out(JoinFields(fields));
}

bool CNodeShell::TakeSeenKind(const std::string& kind) {
    for (size_t i = 0; i < m_seenKinds.size(); ++i) {
        if (m_seenKinds[i] != kind) continue;
        // With a, b, a, c seen, taking b leaves a, c.
        m_seenKinds.erase(m_seenKinds.begin(), m_seenKinds.begin() + static_cast<long>(i) + 1);
        return true;
    }
    return false;
}

void CNodeShell::Execute(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    // Three fields are enough to tell whether text follows the command before its argument count
    // is known.
    std::vector<std::string> head = SplitFields(line, 3);
    if (head.empty()) return;
    auto end = [this](const std::string& reason) {
        m_out(reason.empty() ? "ok" : "err\t" + Escape(reason));
    };
    if (head.size() < 2) return end("no command");
    auto it = m_commands.find({head[0], head[1]});
    if (it == m_commands.end()) return end("unknown command");
    const size_t argCount = it->second.argCount;
    // The split below would take "fail now" as one field under a limit of 2 and pass the count
    // check, so extra text is refused here.
    if (argCount == 0 && head.size() > 2) return end("usage");
    std::vector<std::string> fields = SplitFields(line, 2 + argCount);
    if (fields.size() != 2 + argCount) return end("usage");
    std::vector<std::string> args(fields.begin() + 2, fields.end());
    m_busy = true;
    std::string reason = it->second.handler(args);
    m_busy = false;
    end(reason);
}

}  // namespace node
