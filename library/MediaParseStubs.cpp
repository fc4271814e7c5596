#include "library/MediaInfoReader.h"

// Placeholders until the format parsers exist: they know nothing and ask for nothing.
bool CMediaInfoReader::ParseMp3(int, int, const uint8_t*, size_t) {
    return false;
}
bool CMediaInfoReader::ParseAvi(int, int, const uint8_t*, size_t) {
    return false;
}
bool CMediaInfoReader::ParseMpeg(int, int, const uint8_t*, size_t) {
    return false;
}
