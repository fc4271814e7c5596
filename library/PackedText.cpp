/*
 * Stores and reads a text that sits either in the object's own eight bytes or in a heap block,
 * with the low bit of byte 0 telling which. A view points straight into those bytes, so assigning
 * to, moving or destroying the object ends it.
 */
#include "library/PackedText.h"

#include <cstring>
#include <new>

std::string_view CPackedText::View() const {
    if (IsInline()) {
        return {reinterpret_cast<const char*>(m_bytes + 1), static_cast<size_t>(m_bytes[0] >> 1)};
    }
    const unsigned char* block = Block();
    uint32_t length;
    std::memcpy(&length, block, sizeof length);
    return {reinterpret_cast<const char*>(block + sizeof length), length};
}

void CPackedText::Assign(std::string_view text) {
    // The text may be a view of this one's own bytes: build the new form before freeing.
    if (text.size() <= kInlineCapacity) {
        // For "MP3" the tag is 3 << 1 | 1 = 7, and View shifts it right to get 3 back.
        unsigned char word[8] = {static_cast<unsigned char>(text.size() << 1 | 1)};
        if (!text.empty()) std::memcpy(word + 1, text.data(), text.size());
        Free();
        std::memcpy(m_bytes, word, sizeof word);
        return;
    }
    const auto length = static_cast<uint32_t>(text.size());
    auto* block = static_cast<unsigned char*>(::operator new(sizeof length + length));
    std::memcpy(block, &length, sizeof length);
    std::memcpy(block + sizeof length, text.data(), length);
    Free();
    std::memcpy(m_bytes, &block, sizeof block);
}

unsigned char* CPackedText::Block() const {
    unsigned char* block;
    std::memcpy(&block, m_bytes, sizeof block);
    return block;
}

void CPackedText::Free() {
    if (IsInline()) return;
    ::operator delete(Block());
    // Back to an empty inline text, so a second Free does not delete the block again.
    m_bytes[0] = 1;
}
