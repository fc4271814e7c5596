#pragma once
// The per-connection stream transform of peer connections: each direction turns every byte through
// one of four substitution tables chosen by a 4-byte state that every byte moves on, so a byte's
// form depends on all bytes before it in that direction. Both ends must use the same tables.
#include <cstddef>
#include <cstdint>

struct TransformTables {
    // 0..3 the substitutions of the sending side, 4..7 their inverses for the receiving side.
    uint8_t table[8][256];
};

class StreamTransform {
  public:
    void SetKey(const uint8_t key[4]);
    void Off();
    bool IsOn() const { return m_on; }
    void Encipher(uint8_t* data, size_t length, const TransformTables& tables);
    void Decipher(uint8_t* data, size_t length, const TransformTables& tables);

  private:
    void Advance(uint8_t plain, uint8_t sent, const TransformTables& tables);

    bool m_on = false;
    uint8_t m_state[4] = {0, 0, 0, 0};
};
