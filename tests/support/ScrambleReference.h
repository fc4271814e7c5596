#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace testsupport {

// A plain, separate rendering of the scrambled file format, written straight from its rules,
// so that tests check the product against something other than itself.

// The whole file: header words w0..w2, the check word made from them, then the payload.
std::string ReferenceScramble(uint32_t check, uint32_t w0, uint32_t w1, uint32_t w2,
                              const std::string& payload);
// The payload of a whole file, or nothing when the file is short or its check word is wrong.
std::optional<std::string> ReferenceUnscramble(const std::string& file, uint32_t check);

}  // namespace testsupport
