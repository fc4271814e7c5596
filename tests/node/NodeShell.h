#pragma once
// The headless node's command shell: one command per line, the first field names the family,
// the second the command. Fields are split at tabs, or at blanks when the line has no tab, the
// last field of a command taking the rest of the line. Output is one tab-separated line per
// answer or event, its first field the kind, bytes below 0x20 written as \xNN; every command
// ends with "ok" or "err <reason>".
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace node {

// At most maxFields fields (0: no limit); the last takes the rest of the line as it stands.
std::vector<std::string> SplitFields(std::string_view line, size_t maxFields);
// Bytes below 0x20 as \xNN (two lowercase hex digits).
std::string Escape(std::string_view text);
// An IPv4 address (network byte order) as dotted decimal.
std::string DottedIp(uint32_t ipNet);
// The fields escaped and joined by tabs.
std::string JoinFields(const std::vector<std::string>& fields);
// The whole text as an unsigned number in that base, at most max (no sign, no blank).
bool ParseUnsigned(const std::string& text, int base, uint64_t max, uint64_t& out);

class CNodeShell {
  public:
    // The arguments after family and command; "" for ok, else the reason of "err".
    using Handler = std::function<std::string(const std::vector<std::string>& args)>;
    using Output = std::function<void(const std::string& line)>;

    explicit CNodeShell(Output out) : m_out(std::move(out)) {}

    // argCount: the number of arguments; the last takes the rest of the line. 0: none.
    void Add(const std::string& family, const std::string& command, size_t argCount,
             Handler handler);
    // Runs one command line and ends it with "ok" or "err <reason>"; empty lines do nothing.
    void Execute(std::string_view line);
    // One output line of these fields (an answer or an event).
    void Print(const std::vector<std::string>& fields);
    void Print(std::initializer_list<std::string> fields) {
        Print(std::vector<std::string>(fields));
    }
    // True once a line of that kind was printed since the last call that found one; that line
    // and every earlier one are then forgotten.
    bool TakeSeenKind(const std::string& kind);
    // Running a command, or held: a command that left work for the loop (a click in a window)
    // holds the input until that work is done or waits for an answer; later lines wait.
    bool Busy() const { return m_busy || m_holds > 0; }
    bool InCommand() const { return m_busy; }
    bool Held() const { return m_holds > 0; }
    void Hold() { ++m_holds; }
    void Release() {
        if (m_holds > 0) --m_holds;
    }

  private:
    struct Command {
        size_t argCount;
        Handler handler;
    };
    Output m_out;
    std::map<std::pair<std::string, std::string>, Command> m_commands;
    std::vector<std::string> m_seenKinds;
    bool m_busy = false;
    int m_holds = 0;
};

}  // namespace node
