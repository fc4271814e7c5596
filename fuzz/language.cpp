// Language files come from outside: every byte sequence must parse without reading past the data,
// and every entry must point at a NUL-terminated text inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/LanguageTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > CLanguageTable::kMaxFileBytes) return 0;
    auto buf = std::make_unique<char[]>(size + 4);
    if (size) std::memcpy(buf.get(), data, size);
    std::memset(buf.get() + size, 0, 4);
    auto entries = CLanguageTable::ParseEntries(buf.get(), size, CLanguageTable::kFileSlotLimit);
    for (const auto& e : entries) {
        if (e.slot < 0 || e.slot >= CLanguageTable::kFileSlotLimit) std::abort();
        if (e.text < buf.get() || e.text > buf.get() + size) std::abort();
        size_t len = std::strlen(e.text);
        if (e.text + len > buf.get() + size) std::abort();
        for (size_t i = 0; i < len; ++i) {
            if (static_cast<unsigned char>(e.text[i]) < 32) std::abort();
        }
    }
    return 0;
}
