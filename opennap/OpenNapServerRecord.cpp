/*
 * Packs a server record into one flat block of bytes and reads it back. Nothing in the block names
 * a field, so Parse and Bytes must run through the six texts and three bytes in the same order.
 */
#include "opennap/OpenNapServerRecord.h"

#include "core/ByteReader.h"
#include "core/ByteWriter.h"

std::optional<OpenNapServerRecord> OpenNapServerRecord::Parse(const uint8_t* data, size_t size,
                                                              size_t* length) {
    ByteReader r(data, size < kMaxBytes ? size : kMaxBytes);
    OpenNapServerRecord rec;
    for (std::string* text :
         {&rec.group, &rec.address, &rec.login, &rec.password, &rec.clientVersions, &rec.email})
        *text = std::string(r.CText());
    rec.reserved = r.U8();
    rec.oldUploadCommand = r.U8();
    rec.serverType = r.U8();
    // A cut block gives no record at all, and length stays untouched.
    if (!r.Ok()) return std::nullopt;
    if (length) *length = r.Position();
    return rec;
}

std::vector<uint8_t> OpenNapServerRecord::Bytes() const {
    std::vector<uint8_t> out;
    ByteWriter w(out);
    for (const std::string* text : {&group, &address, &login, &password, &clientVersions, &email})
        w.CText(*text);
    w.U8(reserved);
    w.U8(oldUploadCommand);
    w.U8(serverType);
    return out;
}
