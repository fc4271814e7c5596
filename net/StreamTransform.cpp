/*
 * Turns the bytes of one direction in place, with a state that starts as the 4-byte key. Encipher
 * and Decipher give Advance the same pair of plain and sent byte, so the states at both ends move
 * in step; a byte skipped or turned twice puts them apart.
 */
#include "net/StreamTransform.h"

#include <cstring>

void StreamTransform::SetKey(const uint8_t key[4]) {
    std::memcpy(m_state, key, 4);
    m_on = true;
}

void StreamTransform::Off() {
    m_on = false;
    std::memset(m_state, 0, 4);
}

// The order matters: k and m_state[1] use values from before this byte, while m_state[3] takes in
// the new m_state[0].
void StreamTransform::Advance(uint8_t plain, uint8_t sent, const TransformTables& t) {
    unsigned k = m_state[0] & 3;
    m_state[0] = t.table[(k + 1) & 3][static_cast<uint8_t>(m_state[0] ^ plain)];
    m_state[1] = static_cast<uint8_t>(m_state[1] + m_state[3] + 1);
    m_state[2] = t.table[(k + 2) & 3][static_cast<uint8_t>(m_state[2] ^ sent)];
    m_state[3] = static_cast<uint8_t>(m_state[3] ^ plain ^ m_state[0]);
}

void StreamTransform::Encipher(uint8_t* data, size_t length, const TransformTables& t) {
    if (!m_on) return;
    for (size_t i = 0; i < length; ++i) {
        uint8_t plain = data[i];
        unsigned k = m_state[0] & 3;
        uint8_t sent =
            static_cast<uint8_t>(t.table[k][static_cast<uint8_t>(plain + m_state[1])] ^ m_state[2]);
        data[i] = sent;
        Advance(plain, sent, t);
    }
}

void StreamTransform::Decipher(uint8_t* data, size_t length, const TransformTables& t) {
    if (!m_on) return;
    for (size_t i = 0; i < length; ++i) {
        uint8_t sent = data[i];
        unsigned k = m_state[0] & 3;
        // Undoes Encipher's steps in reverse order; the cast wraps the subtraction modulo 256.
        uint8_t plain = static_cast<uint8_t>(
            t.table[4 + k][static_cast<uint8_t>(sent ^ m_state[2])] - m_state[1]);
        data[i] = plain;
        Advance(plain, sent, t);
    }
}
