#pragma once
// Fixed data of the peer protocol: every client that is to talk to another must hold the same
// tables, relations and constants. Changing any of them breaks compatibility with earlier builds;
// the golden vectors in the tests pin them.
#include <cstddef>
#include <cstdint>

// Kinds carried by the 16-byte handshake block.
enum class HandshakeKind : uint16_t {
    LinkRequest = 80,     // 'P' a primary opening a link
    LinkAccept = 81,      // 'Q'
    UplinkRequest = 82,   // 'R' a secondary's uplink
    UplinkAccept = 83,    // 'S'
    UplinkRedirect = 84,  // 'T' refused: a list of other hosts follows
    MemberRequest = 87,   // 'W' a channel member
    MemberAccept = 88,    // 'X'
};

constexpr size_t kHandshakeBlockSize = 16;
constexpr size_t kDatagramTokenSize = 6;
constexpr int kHandshakePermutationCount = 12;

// A fresh block of random bytes for the kind.
void BuildHandshakeBlock(uint8_t out[kHandshakeBlockSize], HandshakeKind kind);
// Sets the check bytes of the 16 bytes already in the block and mixes them; BuildHandshakeBlock
// is this over random bytes.
void SealHandshakeBlock(uint8_t block[kHandshakeBlockSize], HandshakeKind kind);
bool CheckHandshakeBlock(HandshakeKind kind, const uint8_t block[kHandshakeBlockSize]);

void MakeDatagramToken(uint8_t out[kDatagramTokenSize]);
void SealDatagramToken(uint8_t token[kDatagramTokenSize]);
bool CheckDatagramToken(const uint8_t token[kDatagramTokenSize]);

// The 256-byte permutations p0..p11 that move the redirect key on after each record.
const uint8_t* HandshakePermutation(int index);

// The three families of peer connections seed their stream keys from different bytes.
enum class PeerConnectionFamily { Uplink, Link, ChannelMember };
struct PeerSessionKeys {
    uint8_t receive[4];
    uint8_t send[4];
};
// The keys of the side that sent the request block, from the accept block as it was received;
// the accepting side takes the same two keys crosswise.
PeerSessionKeys CallerSessionKeys(PeerConnectionFamily family,
                                  const uint8_t acceptBlock[kHandshakeBlockSize]);
PeerSessionKeys AcceptorSessionKeys(PeerConnectionFamily family,
                                    const uint8_t acceptBlock[kHandshakeBlockSize]);

// Datagram scrambling over the random head and the payload, in place.
struct DatagramScrambleTables {
    uint8_t s[256];     // substitution
    uint8_t sInv[256];  // its inverse
    uint8_t t[256];     // state
    uint8_t p[256];     // position
};
const DatagramScrambleTables& ScrambleTables();
void ScrambleDatagram(uint8_t* data, size_t length);
// Undoes all but the first step, which touched only data[0] (a byte of the random head).
// Datagrams of 4 bytes or fewer carry no payload: false and nothing changed.
bool UnscrambleDatagram(uint8_t* data, size_t length);
constexpr size_t kDatagramHeadSize = 4;
// A payload as it goes on the wire: kDatagramHeadSize random bytes and the payload, scrambled as
// a whole; out holds kDatagramHeadSize + length bytes.
void WrapDatagram(const uint8_t* payload, size_t length, uint8_t* out);

// The word every availability text of this client ends with, perhaps followed by ")": a primary
// serves only secondaries whose availability text passes that test.
inline constexpr char kClientWord[] = "available";
// A search whose first term is this text matches nothing (used to look for peers, not files).
inline constexpr char kNoMatchQuery[] = "qz7xkv0jwpf3ghm";
static_assert(sizeof(kNoMatchQuery) == 16);
