#pragma once
// A table of frame values and the bytes each stands for: every row writes its bytes, reads them
// back to the same bytes, carries its type number, and (where the row says so) its bytes
// without the last one are refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>
#include <type_traits>
#include <vector>

#include "core/ByteReader.h"
#include "core/ByteWriter.h"

namespace frametable {

using Bytes = std::vector<uint8_t>;

struct Row {
    const char* what;
    uint16_t typeNumber;
    uint16_t type;
    Bytes wire;
    // Writes the value; false when Encode refused it.
    std::function<bool(Bytes&)> encode;
    // Reads the bytes given and writes what it read; false when Decode refused them.
    std::function<bool(const Bytes&, Bytes&)> decodeAndEncode;
    bool cutRefused;
};

// Encode's result, true for one that cannot refuse.
template <class M>
bool EncodeOf(const M& m, Bytes& out) {
    ByteWriter w(out);
    if constexpr (std::is_void_v<decltype(m.Encode(w))>) {
        m.Encode(w);
        return true;
    } else {
        return m.Encode(w);
    }
}

template <class M>
Row Case(const char* what, uint16_t typeNumber, const M& m, const Bytes& wire,
         bool cutRefused = true) {
    return {what,
            typeNumber,
            M::kType,
            wire,
            [m](Bytes& out) { return EncodeOf(m, out); },
            [](const Bytes& in, Bytes& out) {
                ByteReader r(in.data(), in.size());
                M read;
                return read.Decode(r) && EncodeOf(read, out);
            },
            cutRefused};
}

inline void ExpectRows(std::span<const Row> rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.type, row.typeNumber);
        Bytes written;
        EXPECT_TRUE(row.encode(written));
        EXPECT_EQ(written, row.wire);
        Bytes again;
        EXPECT_TRUE(row.decodeAndEncode(row.wire, again));
        EXPECT_EQ(again, row.wire);
        if (row.cutRefused) {
            const Bytes cut(row.wire.begin(), row.wire.end() - 1);
            Bytes ignored;
            EXPECT_FALSE(row.decodeAndEncode(cut, ignored));
        }
    }
}

}  // namespace frametable
