#pragma once
// The stream transform of a connection's two directions over the tables both share. Each
// direction is plain until its key is set; Off turns both back to plain.
#include <cstddef>
#include <cstdint>

#include "net/StreamTransform.h"

class StreamFilter {
  public:
    explicit StreamFilter(const TransformTables& tables) : m_tables(&tables) {}

    void SetReceiveKey(const uint8_t key[4]) { m_receive.SetKey(key); }
    void SetSendKey(const uint8_t key[4]) { m_send.SetKey(key); }
    void Off() {
        m_receive.Off();
        m_send.Off();
    }
    // Bytes as they came off the wire, turned back in place.
    void Decipher(uint8_t* data, size_t length) { m_receive.Decipher(data, length, *m_tables); }
    // Bytes about to be sent, turned in place; each byte is turned once, in sending order.
    void Encipher(uint8_t* data, size_t length) { m_send.Encipher(data, length, *m_tables); }

  private:
    const TransformTables* m_tables;
    StreamTransform m_receive;
    StreamTransform m_send;
};
