#include "peernet/ProtocolTables.h"

#include <cstring>

#include "core/Util.h"
#include "platform/Random.h"

namespace {

// One mixing pass: a running byte, seeded with a fixed value, is added to or exclusive-ored into
// each byte in a fixed order and carried on through the byte it produced.
struct MixPass {
    const uint8_t* order;
    size_t length;
    uint32_t addMask;  // bit i set: step i adds, else exclusive or
    uint8_t seed;
};

uint8_t Carry(uint8_t running, uint8_t sent);

void Mix(const MixPass& pass, uint8_t* b) {
    uint8_t r = pass.seed;
    for (size_t i = 0; i < pass.length; ++i) {
        uint8_t& v = b[pass.order[i]];
        v = (pass.addMask >> i) & 1 ? static_cast<uint8_t>(v + r) : static_cast<uint8_t>(v ^ r);
        r = Carry(r, v);
    }
}

void Unmix(const MixPass& pass, uint8_t* b) {
    uint8_t r = pass.seed;
    for (size_t i = 0; i < pass.length; ++i) {
        uint8_t& v = b[pass.order[i]];
        uint8_t sent = v;
        v = (pass.addMask >> i) & 1 ? static_cast<uint8_t>(v - r) : static_cast<uint8_t>(v ^ r);
        r = Carry(r, sent);
    }
}

constexpr uint8_t kBlockOrder[kHandshakeBlockSize] = {7, 12, 1, 14, 4,  9, 0,  11,
                                                      5, 15, 2, 8,  13, 3, 10, 6};
constexpr MixPass kBlockPass{kBlockOrder, kHandshakeBlockSize, 0xB2D2u, 0xB5};

constexpr uint8_t kTokenOrder[kDatagramTokenSize] = {3, 0, 5, 2, 4, 1};
constexpr MixPass kTokenPass{kTokenOrder, kDatagramTokenSize, 0x29u, 0x4B};

// The three check bytes of a block (positions 3, 9 and 14); the first covers the kind's low
// byte, the second its high byte.
struct BlockChecks {
    uint8_t c3, c9, c14;
};

BlockChecks BlockChecksOf(const uint8_t* b, HandshakeKind kind) {
    auto k = static_cast<uint16_t>(kind);
    BlockChecks c;
    c.c3 = static_cast<uint8_t>((b[0] + 3 * b[5] + b[11] + (k & 0xFF)) ^ 0xA7);
    c.c9 = static_cast<uint8_t>((b[1] ^ b[7]) + b[12] + (k >> 8) + 0x3C);
    c.c14 = static_cast<uint8_t>(b[2] + b[4] + b[6] + b[8] + b[10] + b[13] + b[15] + 0x61);
    return c;
}

uint8_t TokenCheck2(const uint8_t* t) {
    return static_cast<uint8_t>(7 * t[0] + t[4] + 0x33);
}
uint8_t TokenCheck5(const uint8_t* t) {
    return static_cast<uint8_t>((t[1] ^ t[3]) + t[0] + 0xC5);
}

struct Tables {
    uint8_t permutations[kHandshakePermutationCount][256];
    DatagramScrambleTables scramble;

    uint8_t mix[256];

    Tables() {
        uint32_t x = 0x510E527Fu;
        FillFixedPermutation(mix, x);
        x = 0x3C6EF372u;
        for (auto& p : permutations) FillFixedPermutation(p, x);
        x = 0xBB67AE85u;
        FillFixedPermutation(scramble.s, x);
        for (int i = 0; i < 256; ++i) scramble.sInv[scramble.s[i]] = static_cast<uint8_t>(i);
        x = 0xA54FF53Au;
        FillFixedPermutation(scramble.t, x);
        FillFixedPermutation(scramble.p, x);
    }
};

const Tables& FixedTables() {
    static const Tables tables;
    return tables;
}

// Each sent byte moves the running byte on through a fixed permutation, so a change of one byte
// changes every byte unmixed after it.
uint8_t Carry(uint8_t running, uint8_t sent) {
    return FixedTables().mix[running ^ sent];
}

// Where each family takes its keys from: four positions per direction, the byte at the first
// position of each increased by the family's constant.
struct KeySource {
    uint8_t receivePos[4];
    uint8_t receiveAdd;
    uint8_t sendPos[4];
    uint8_t sendAdd;
};

const KeySource& KeySourceOf(PeerConnectionFamily family) {
    static constexpr KeySource kUplink{{13, 1, 4, 10}, 0x17, {6, 2, 8, 15}, 0x4D};
    static constexpr KeySource kLink{{0, 5, 7, 12}, 0x29, {11, 3, 9, 14}, 0x62};
    static constexpr KeySource kMember{{8, 2, 11, 15}, 0x35, {13, 0, 4, 6}, 0x71};
    switch (family) {
        case PeerConnectionFamily::Uplink:
            return kUplink;
        case PeerConnectionFamily::Link:
            return kLink;
        case PeerConnectionFamily::ChannelMember:
            break;
    }
    return kMember;
}

void TakeKey(uint8_t out[4], const uint8_t* block, const uint8_t pos[4], uint8_t add) {
    for (int i = 0; i < 4; ++i) out[i] = block[pos[i]];
    out[0] = static_cast<uint8_t>(out[0] + add);
}

}  // namespace

void SealHandshakeBlock(uint8_t block[kHandshakeBlockSize], HandshakeKind kind) {
    BlockChecks c = BlockChecksOf(block, kind);
    block[3] = c.c3;
    block[9] = c.c9;
    block[14] = c.c14;
    Mix(kBlockPass, block);
}

void BuildHandshakeBlock(uint8_t out[kHandshakeBlockSize], HandshakeKind kind) {
    platform::RandomBytes(out, kHandshakeBlockSize);
    SealHandshakeBlock(out, kind);
}

bool CheckHandshakeBlock(HandshakeKind kind, const uint8_t block[kHandshakeBlockSize]) {
    uint8_t b[kHandshakeBlockSize];
    std::memcpy(b, block, sizeof b);
    Unmix(kBlockPass, b);
    BlockChecks c = BlockChecksOf(b, kind);
    return b[3] == c.c3 && b[9] == c.c9 && b[14] == c.c14;
}

void SealDatagramToken(uint8_t token[kDatagramTokenSize]) {
    token[2] = TokenCheck2(token);
    token[5] = TokenCheck5(token);
    Mix(kTokenPass, token);
}

void MakeDatagramToken(uint8_t out[kDatagramTokenSize]) {
    platform::RandomBytes(out, kDatagramTokenSize);
    SealDatagramToken(out);
}

bool CheckDatagramToken(const uint8_t token[kDatagramTokenSize]) {
    uint8_t t[kDatagramTokenSize];
    std::memcpy(t, token, sizeof t);
    Unmix(kTokenPass, t);
    return t[2] == TokenCheck2(t) && t[5] == TokenCheck5(t);
}

const uint8_t* HandshakePermutation(int index) {
    if (index < 0 || index >= kHandshakePermutationCount) return nullptr;
    return FixedTables().permutations[index];
}

PeerSessionKeys CallerSessionKeys(PeerConnectionFamily family,
                                  const uint8_t acceptBlock[kHandshakeBlockSize]) {
    const KeySource& src = KeySourceOf(family);
    PeerSessionKeys keys;
    TakeKey(keys.receive, acceptBlock, src.receivePos, src.receiveAdd);
    TakeKey(keys.send, acceptBlock, src.sendPos, src.sendAdd);
    return keys;
}

PeerSessionKeys AcceptorSessionKeys(PeerConnectionFamily family,
                                    const uint8_t acceptBlock[kHandshakeBlockSize]) {
    PeerSessionKeys caller = CallerSessionKeys(family, acceptBlock);
    PeerSessionKeys keys;
    std::memcpy(keys.receive, caller.send, 4);
    std::memcpy(keys.send, caller.receive, 4);
    return keys;
}

const DatagramScrambleTables& ScrambleTables() {
    return FixedTables().scramble;
}

void ScrambleDatagram(uint8_t* b, size_t n) {
    if (n == 0) return;
    const DatagramScrambleTables& t = ScrambleTables();
    auto s = static_cast<uint8_t>(n & 0xFF);
    size_t steps = 17 * n;
    size_t j = 0;
    for (size_t i = 0; i < steps; ++i) {
        b[j] = static_cast<uint8_t>(t.s[b[j]] ^ s);
        s = t.t[t.p[i & 0xFF] ^ b[j]];
        if (++j == n) j = 0;
    }
}

bool UnscrambleDatagram(uint8_t* b, size_t n) {
    if (n <= kDatagramHeadSize) return false;
    const DatagramScrambleTables& t = ScrambleTables();
    // Step k used the state left by step k - 1, which only byte (k - 1) mod n and the position
    // table decide; undoing from the last step back finds that byte as step k - 1 left it.
    size_t k = 17 * n - 1;
    size_t cur = k % n;
    size_t prev = cur == 0 ? n - 1 : cur - 1;
    for (; k >= 1; --k) {
        uint8_t s = t.t[t.p[(k - 1) & 0xFF] ^ b[prev]];
        b[cur] = t.sInv[static_cast<uint8_t>(b[cur] ^ s)];
        cur = prev;
        prev = prev == 0 ? n - 1 : prev - 1;
    }
    return true;
}

void WrapDatagram(const uint8_t* payload, size_t length, uint8_t* out) {
    platform::RandomBytes(out, kDatagramHeadSize);
    if (length > 0) std::memcpy(out + kDatagramHeadSize, payload, length);
    ScrambleDatagram(out, kDatagramHeadSize + length);
}
