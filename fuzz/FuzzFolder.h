#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

// One scratch folder per fuzz process, in memory where possible; with a trailing "/".
inline const std::string& FuzzFolder() {
    static const std::string path = [] {
        std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
        std::string pattern = (base / "tulgo-fuzz-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) abort();
        std::string made = buf.data();
        // Removed when the fuzzer ends normally.
        static struct Cleanup {
            std::string dir;
            ~Cleanup() {
                std::error_code ec;
                std::filesystem::remove_all(dir, ec);
            }
        } cleanup{made};
        return made + "/";
    }();
    return path;
}
