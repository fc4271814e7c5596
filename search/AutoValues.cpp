/*
 * Translates the two automatic download settings between numbers, menu command ids and button
 * labels. Each menu is a run of consecutive ids over a value table, so an id's distance from the
 * first command is its table index. Labels clamp the number before showing it, while the command
 * lookup compares it as given.
 */
#include "search/AutoValues.h"

#include <algorithm>
#include <iterator>

#include "core/LanguageTable.h"
#include "transfers/AutoSearchValues.h"

namespace {

constexpr int kTextAutoFS = 1917;
constexpr int kTextAutoEQ = 1918;

template <size_t N>
std::optional<uint32_t> ValueFor(const uint32_t (&values)[N], int first, int id) {
    // Checked before the subtraction, so an id from another menu never indexes the table.
    if (id < first || id >= first + static_cast<int>(N)) return std::nullopt;
    return values[id - first];
}

template <size_t N>
int CommandFor(const uint32_t (&values)[N], int first, uint32_t value) {
    for (size_t i = 0; i < N; ++i)
        if (values[i] == value) return first + static_cast<int>(i);
    // 0 can mean no match because the command ids start at 1900.
    return 0;
}

}  // namespace

uint32_t ClampAutoFS(uint32_t minutes) {
    // Zero leaves early: the clamp would turn "never" into 10 minutes.
    if (minutes == 0) return 0;
    return std::clamp<uint32_t>(minutes, 10, 60);
}

uint32_t ClampAutoEQ(uint32_t count) {
    return std::min<uint32_t>(count, 100);
}

std::string AutoFSValueText(uint32_t minutes) {
    return minutes == 0 ? "N" : std::to_string(ClampAutoFS(minutes)) + "m";
}

std::string AutoEQValueText(uint32_t count) {
    return count == 0 ? "N" : std::to_string(ClampAutoEQ(count));
}

std::optional<uint32_t> AutoFSForCommand(int id) {
    return ValueFor(kAutoFindMinutes, kCmdAutoFS, id);
}

std::optional<uint32_t> AutoEQForCommand(int id) {
    return ValueFor(kAutoEnterQueueValues, kCmdAutoEQ, id);
}

int AutoFSCommand(uint32_t minutes) {
    return CommandFor(kAutoFindMinutes, kCmdAutoFS, minutes);
}

int AutoEQCommand(uint32_t count) {
    return CommandFor(kAutoEnterQueueValues, kCmdAutoEQ, count);
}

std::string FormatAutoFSLabel(uint32_t minutes) {
    return std::string(LangText(kTextAutoFS)) + " - " + AutoFSValueText(minutes);
}

std::string FormatAutoEQLabel(uint32_t count) {
    return std::string(LangText(kTextAutoEQ)) + " - " + AutoEQValueText(count);
}
