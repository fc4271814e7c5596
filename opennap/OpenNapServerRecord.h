#pragma once
// One OpenNap server as the user keeps it: six NUL-terminated texts (group name, address, login
// name, password, client versions, registration e-mail) and three bytes (reserved, the old
// upload command flag, the server type). The same block in memory, in opennapconfig.dat and in
// the edit dialog; group name and address are the server's key.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The ports of a server and of a meta server whose address names none.
inline constexpr uint16_t kOpenNapServerPort = 8888;
inline constexpr uint16_t kOpenNapMetaPort = 8875;

struct OpenNapServerRecord {
    static constexpr size_t kMaxBytes = 2048;
    static constexpr uint8_t kMetaServer = 2;

    std::string group;
    std::string address;
    std::string login;
    std::string password;
    std::string clientVersions;  // alternatives separated by '|'; empty: a random one
    std::string email;
    uint8_t reserved = 0;
    uint8_t oldUploadCommand = 0;
    uint8_t serverType = 0;

    // Reads one record from the front of the bytes; none when the six texts and three bytes
    // are not all there within kMaxBytes. `length` gets the bytes it took.
    static std::optional<OpenNapServerRecord> Parse(const uint8_t* data, size_t size,
                                                    size_t* length = nullptr);
    // The record's bytes.
    std::vector<uint8_t> Bytes() const;
};
