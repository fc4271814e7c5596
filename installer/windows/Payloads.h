#pragma once
// The files the setup program carries, compiled in at build time (installer/EmbedPayloads.cmake
// writes the table with each file's size and SHA-256). The setup program copies them byte for
// byte; it reads nothing in them but the licence text and the icon.
#include <span>
#include <string_view>

namespace installer {

struct Payload {
    const char* name;  // the file's name in the program folder
    const unsigned char* data;
    unsigned long size;
    const char* sha256;  // lower-case hex
    unsigned mode;       // permission bits of the installed file
};

// The names the setup program looks for.
inline constexpr std::string_view kClientName = "tulgo";
inline constexpr std::string_view kLicenseName = "license.txt";
inline constexpr std::string_view kUninstallerName = "uninstall";
inline constexpr std::string_view kIconName = "tulgo.png";

// The table compiled into this program.
std::span<const Payload> EmbeddedPayloads();
// The payload of that name; nullptr when the program carries none.
const Payload* FindPayload(std::span<const Payload> payloads, std::string_view name);

}  // namespace installer
