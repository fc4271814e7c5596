// The block transform against python3's hashlib: a 55-byte message pads to exactly one block,
// so one transform from the standard state is that message's whole digest.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/Md5Block.h"

namespace {

// Writes the high half of each byte first, the order that both fromhex and hexdigest use: 0x1F
// becomes "1f".
std::string Hex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

TEST(Md5Block, OneTransformOfAPaddedBlockIsTheDigestHashlibGives) {
    // A fixed seed gives the same messages on every run; the first two are all zeros and all 0xFF
    // instead.
    std::mt19937 random(1321);
    std::vector<std::string> messages;
    std::vector<std::string> ours;
    for (int m = 0; m < 24; ++m) {
        // Zero filling also supplies the upper six bytes of the length field, which the code below
        // does not set.
        uint8_t block[kMd5BlockSize] = {};
        for (int i = 0; i < 55; ++i)
            block[i] = static_cast<uint8_t>(m == 0 ? 0 : m == 1 ? 0xFF : random());
        messages.push_back(Hex(block, 55));
        block[55] = 0x80;
        // 55 * 8 = 440 = 0x1B8, so the bytes are 0xB8 and 0x01.
        block[56] = (55 * 8) & 0xFF;  // the length in bits, little-endian
        block[57] = (55 * 8) >> 8;
        Md5State state = kMd5InitialState;
        Md5Transform(state, block);
        // Each state word is written out lowest byte first.
        uint8_t digest[16];
        for (int w = 0; w < 4; ++w)
            for (int b = 0; b < 4; ++b) digest[4 * w + b] = static_cast<uint8_t>(state[w] >> 8 * b);
        ours.push_back(Hex(digest, 16));
    }
    // One python3 process handles all messages and prints one digest per line, in the same order.
    std::string command =
        "python3 -c 'import hashlib,sys\nfor a in sys.argv[1:]: "
        "print(hashlib.md5(bytes.fromhex(a)).hexdigest())'";
    for (const std::string& m : messages) command += " " + m;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> theirs;
    // Room for 32 digits, the line end and the NUL; only the 32 digits are kept.
    char line[64];
    while (std::fgets(line, sizeof line, pipe.get())) theirs.emplace_back(line, 32);
    // Comparing whole lists also fails when python3 printed too few lines.
    EXPECT_EQ(ours, theirs);
}

}  // namespace
