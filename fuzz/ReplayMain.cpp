// Runs fuzz targets over their corpora without libFuzzer, so the sanitizer build of the tests
// checks every committed input. `fuzz_replay NAME DIR...` feeds each file under DIR to NAME.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzTargets.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s NAME DIR...\n", argv[0]);
        return 2;
    }
    const std::string_view name = argv[1];
    int (*target)(const uint8_t*, size_t) = nullptr;
    for (const FuzzTarget& t : kFuzzTargets)
        if (name == t.name) target = t.run;
    if (!target) {
        std::fprintf(stderr, "no fuzz target %s\n", argv[1]);
        return 2;
    }
    size_t inputs = 0;
    for (int i = 2; i < argc; ++i) {
        std::error_code error;
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i], error))
            if (entry.is_regular_file()) files.push_back(entry.path());
        if (error) {
            std::fprintf(stderr, "cannot read %s: %s\n", argv[i], error.message().c_str());
            return 1;
        }
        for (const std::filesystem::path& file : files) {
            std::ifstream in(file, std::ios::binary);
            const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
            // Announced first: a crash names its input.
            std::fprintf(stderr, "%s\n", file.c_str());
            target(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            ++inputs;
        }
    }
    std::printf("%zu inputs\n", inputs);
    return inputs ? 0 : 1;
}
