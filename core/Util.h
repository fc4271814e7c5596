#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/ContentHash.h"
#include "core/ResultCodes.h"

// Full 32-bit range, from the kernel's generator; safe on any thread.
uint32_t Random32();
uint8_t RandomByte();

// Fills out[0..255] with a permutation of 0..255 drawn from a fixed xorshift sequence whose state
// carries across calls: the fixed tables of the wire protocols are made this way.
void FillFixedPermutation(uint8_t out[256], uint32_t& state);

// Starts finding the processor clock on a thread of its own: the kernel's figure below sysRoot
// where there is one, else a count that takes a quarter of a second. Called once at start-up
// so that the figure is ready before anyone asks; a later call starts a fresh measurement.
void StartCpuMhzMeasurement(const std::string& sysRoot = "/sys");
// Processor clock in MHz, 0 when it cannot be measured. Waits for the measurement started by
// StartCpuMhzMeasurement while it runs, and measures on the calling thread when none was.
uint32_t CpuMhz();
// The plausibility rule applied to a measurement: below 255 MHz on family 6 or later is taken
// as unreliable and reported as 300.
uint32_t AdjustMeasuredMhz(uint32_t measuredMhz, uint32_t family);

// Case-insensitive texts fold ASCII letters only; every other byte (UTF-8 sequences
// included) stays as it is.
constexpr char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
// Byte order of the two texts with their ASCII letters folded: negative, 0 or positive.
int CompareAsciiNoCase(std::string_view a, std::string_view b);
// Where needle occurs in text at or after start; -1 when it does not, when needle is null, when
// start is negative or when start lies beyond the text's end.
int FindSubstringFrom(int start, const char* needle, std::string_view text);

// The text after the last "." of the whole name, ASCII lower-cased; empty without a ".".
// A "." in a folder name counts when the file name itself has none.
std::string GetFileExtensionLower(const std::string& name);
// Drops one double quote at each end, then keeps what follows the last "\", then the last "/".
std::string FileNameFromPath(const std::string& path);
// A text from another user as a view shows it: bytes below 32 as blanks, so that it cannot
// bring its own colours or line breaks.
std::string ShownText(std::string_view text);
// The same for a text whose colours its frame defines (a channel host's notices): a colour
// pair, 0x03 and one of the channel colours 1 to 8, stays; every other byte below 32 is a blank.
std::string ShownColoredText(std::string_view text);
// The words of a list setting: the runs between blanks, tabs and line breaks.
std::vector<std::string_view> SplitWords(std::string_view text);
// Removes every byte below 32; when strict, spaces as well.
void StripControlChars(bool strict, std::string& text);
// A number read the way the C library's atoi reads one: leading blanks skipped, an optional
// sign, the digits up to the first other character; 0 when there are none. A value beyond 32
// bits stops at the nearest bound.
int32_t ReadLeadingInt(std::string_view text);
// A text of 4 to 15 characters gets the separator every three characters from the right;
// shorter and longer texts stay as they are.
void InsertThousandsSeparators(std::string& digits, char separator);
// The decimal digits of a number with the separator as InsertThousandsSeparators puts it.
std::string SeparatedNumber(uint64_t value, char separator = ',');
// "0:ss", "m:ss" or "h:mm:ss".
std::string FormatDuration(uint32_t seconds);
// The name of a link-speed class 1..10, "Unknown" for any other.
std::string FormatConnectionType(int connectionClass);

// 0..15 for a hexadecimal digit, else -1; with lowerCaseOnly, capitals are no digits.
int HexDigitValue(char c, bool lowerCaseOnly = false);
// The value of a text of at most 8 hexadecimal digits, either case; false at any other character.
bool ParseHexU32(std::string_view text, uint32_t& out);

// Exactly 120 characters become 60 bytes, pair k giving byte k (a pair that is not hexadecimal
// gives the value of its valid leading digit, or 0); any other length leaves out untouched.
void HexToBytes60(const std::string& text, std::array<uint8_t, 60>& out);
// 120 lower-case hexadecimal digits.
std::string BytesToHex60(const std::array<uint8_t, 60>& bytes);

bool IsNullHash(const ContentHash& hash);
// With refuseNull, false whenever a is all zeros; otherwise true when all 16 bytes are equal.
bool HashEquals(bool refuseNull, const ContentHash& a, const ContentHash& b);

// Addresses no peer elsewhere can reach: 0/8, 10/8, 100.64/10 (carrier-grade NAT), 127/8,
// 169.254/16, 172.16/12 and 192.168/16; the address in host byte order.
bool IsPrivateIPv4(uint32_t address);
// True when any of the addresses (host byte order) is not private.
bool AnyPublicIPv4(const std::vector<uint32_t>& addresses);
// The IPv4 addresses of the interfaces that are up, in host byte order; empty when the kernel
// will not list them.
std::vector<uint32_t> InterfaceIPv4Addresses();
// Whether one of this machine's own interfaces carries a public address. Asks the kernel only
// (no name lookup), so it returns at once.
bool HasPublicAddress();

// Inserts value at index (the end when index lies past it) and returns where it went.
template <class T>
size_t PtrArrayInsertAt(std::vector<T*>& array, size_t index, T* value) {
    if (index > array.size()) index = array.size();
    array.insert(array.begin() + static_cast<std::ptrdiff_t>(index), value);
    return index;
}

// Removes the entry at index; nothing when index is out of range.
template <class T>
void PtrArrayRemoveAt(size_t index, std::vector<T*>& array) {
    if (index < array.size()) array.erase(array.begin() + static_cast<std::ptrdiff_t>(index));
}
