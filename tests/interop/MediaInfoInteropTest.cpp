// The node's "lib info" against ffprobe and mediainfo on media files made by sox, lame, ffmpeg
// and oggenc in the same run (tests/interop/media_set.py makes each file and reads the tools).
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace interop {
namespace {

using testsupport::FindProgram;
using testsupport::TempDir;

// What one field must be: a number within a tolerance, or an exact text.
struct Expected {
    // Chooses the check: true compares value within tolerance, false compares text exactly.
    bool number = false;
    double value = 0;
    double tolerance = 0;
    std::string text;
};

// stdout of a shell command (its exit status in *status).
std::string Capture(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        *status = -1;
        // A pipe that cannot be opened gives -1, so callers that test for 0 see a failure.
        return out;
    }
    char buffer[4096];
    // Appends by count, so a NUL byte in the output does not cut it short. The loop ends at the
    // first read of 0 bytes, and pclose then waits for the command and gives its status.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    *status = pclose(pipe);
    return out;
}

// Splits and keeps empty parts. getline yields nothing after a trailing separator, so that last
// empty part is added by hand: "a,,b," gives "a", "", "b", "". A key with an empty value thus
// still has a second part. Empty text gives no parts.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    if (!text.empty() && text.back() == separator) parts.push_back("");
    return parts;
}

std::string Script() {
    return std::string(TULGO_SOURCE_DIR) + "/tests/interop/media_set.py";
}

// One test per file name of the set. Make has the script produce the file and say what the tools
// read from it, Info asks the node about the same file, and the test compares the two.
class MediaInfoInterop : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        for (const char* tool :
             {"python3", "sox", "lame", "ffmpeg", "ffprobe", "oggenc", "mediainfo"}) {
            // GTEST_SKIP returns from SetUp, and the test body is then not run.
            if (FindProgram(tool).empty())
                GTEST_SKIP() << tool << " is not installed (scripts/packages.txt)";
        }
    }

    // Makes the file; its path and the expected fields.
    bool Make(const std::string& name, std::string& path, std::map<std::string, Expected>& want) {
        int status = 0;
        // Errors go to make.log, so that standard output holds nothing but the lines parsed below;
        // the log is shown when the script fails.
        const std::string out = Capture("timeout 300 python3 " + Script() + " " + dir.Path() + " " +
                                            name + " 2>" + dir.File("make.log"),
                                        &status);
        if (status != 0) {
            ADD_FAILURE() << "making " << name
                          << " failed: " << TempDir::ReadFile(dir.File("make.log"));
            return false;
        }
        for (const std::string& line : Split(out, '\n')) {
            if (line.empty()) continue;
            const std::vector<std::string> parts = Split(line, '\t');
            if (parts[0] == "path") {
                path = parts.at(1);
                continue;
            }
            Expected e;
            // Three parts are a key, a number and its tolerance, so "width", "320", "0" would ask
            // for exactly 320. Two parts are a key and a text that must match exactly. A line
            // without a tab makes at() throw, which fails the test.
            if (parts.size() == 3) {
                e.number = true;
                e.value = std::stod(parts[1]);
                e.tolerance = std::stod(parts[2]);
            } else {
                e.text = parts.at(1);
            }
            want[parts[0]] = e;
        }
        // A script that ended well but named no path is a failure too.
        return !path.empty();
    }

    // The node's answer to "lib info PATH": the fields in their order.
    std::vector<std::pair<std::string, std::string>> Info(const std::string& path,
                                                          std::string& line) {
        // The quit command follows the question, so the node ends by itself rather than at the
        // timeout.
        TempDir::WriteFile(dir.File("commands.txt"), "lib info " + path + "\nnode quit\n");
        int status = 0;
        // The shell reports the status of the last command in the pipe, which is that of timeout
        // and so the node's own, or 124 when the 120 seconds ran out.
        const std::string out = Capture("cat " + dir.File("commands.txt") +
                                            " | timeout 120 " TULGO_BIN_DIR "/tulgo_node --home " +
                                            dir.File("home") + " --tcp 0 --udp 0",
                                        &status);
        EXPECT_EQ(status, 0) << out;
        std::vector<std::pair<std::string, std::string>> fields;
        for (const std::string& l : Split(out, '\n')) {
            if (l.rfind("info\t", 0) != 0) continue;
            line = l;
            // Skips the 5 characters of "info" and its tab. Fields of a second info line would be
            // added to the same list and break the comparison of keys in the test.
            for (const std::string& f : Split(l.substr(5), '\t')) {
                // Splits at the first '=', so a value may hold more of them. A field without one
                // becomes a key with an empty value.
                const size_t eq = f.find('=');
                fields.emplace_back(f.substr(0, eq),
                                    eq == std::string::npos ? "" : f.substr(eq + 1));
            }
        }
        if (line.empty()) ADD_FAILURE() << "no info line: " << out;
        return fields;
    }

    TempDir dir;
};

TEST_P(MediaInfoInterop, AgreesWithTheTools) {
    std::string path;
    std::map<std::string, Expected> want;
    ASSERT_TRUE(Make(GetParam(), path, want));
    std::string line;
    const auto fields = Info(path, line);
    ASSERT_FALSE(fields.empty());

    // The order of the fields is part of the check, so the keys are taken from the list before the
    // map below sorts them.
    std::vector<std::string> keys;
    for (const auto& [key, value] : fields) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"path", "hash", "size", "full", "tail", "status",
                                              "duration", "rate", "akbps", "vkbps", "width",
                                              "height", "aformat", "vformat"}))
        << line;

    std::map<std::string, std::string> got(fields.begin(), fields.end());
    EXPECT_EQ(got["path"], path);
    // Without a hash from a name, the fold gives one: these files are not empty.
    if (!want.count("hash")) {
        // Four groups of 8 lower-case hex digits joined by commas, 35 characters in all.
        EXPECT_TRUE(std::regex_match(got["hash"], std::regex("([0-9a-f]{8},){3}[0-9a-f]{8}")))
            << line;
    }
    for (const auto& [key, e] : want) {
        SCOPED_TRACE(key);
        // Asked before got[key] is used, because operator[] would add an empty value for a missing
        // key and hide the real cause.
        if (!got.count(key)) {
            ADD_FAILURE() << "no " << key << " in " << line;
            continue;
        }
        if (!e.number) {
            EXPECT_EQ(got[key], e.text) << line;
            continue;
        }
        char* end = nullptr;
        const double value = std::strtod(got[key].c_str(), &end);
        // The whole text must be a number: "12x" leaves end at the x. An empty text leaves end at
        // the terminator as well, hence the separate test for it.
        ASSERT_TRUE(end && *end == '\0' && !got[key].empty()) << line;
        EXPECT_LE(std::fabs(value - e.value), e.tolerance)
            << key << ": expected " << e.value << " ±" << e.tolerance << ", got " << got[key]
            << "\n"
            << line;
    }
}

// The set: what sox, lame, ffmpeg and oggenc make of each kind the reader knows, plus broken ones.
const std::vector<std::string> kSet = {
    "lame-cbr128.mp3",   "lame-v2.mp3",          "lame-v4-mono.mp3", "lame-22k-b64.mp3",
    "lame-22k-v5.mp3",   "lame-22k-v5-mono.mp3", "ffmpeg-id3.mp3",   "ffmpeg-cover.mp3",
    "ffmpeg-mp2.mp3",    "xvid-mp3.avi",         "fmp4-pcm.avi",     "mjpg-adpcm.avi",
    "audio-first.avi",   "video-only.avi",       "head-10000.avi",   "mpeg1-mp2.mpg",
    "mpeg1-maxrate.mpg", "mpeg2-vob.mpg",        "mp2-only.mpg",     "vorbis.ogg",
    "incomplete.ogg"};

// Test names may hold only letters, digits and underscores, so other characters are replaced:
// lame-v2.mp3 becomes lame_v2_mp3. Names in the set must still differ after that.
INSTANTIATE_TEST_SUITE_P(Set, MediaInfoInterop, ::testing::ValuesIn(kSet),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// The set above is the script's whole set.
TEST(MediaInfoInteropSet, IsTheScriptsWholeSet) {
    if (FindProgram("python3").empty()) GTEST_SKIP() << "python3 is not installed";
    int status = 0;
    const std::string out = Capture("python3 " + Script() + " --list", &status);
    ASSERT_EQ(status, 0);
    std::vector<std::string> names;
    for (const std::string& n : Split(out, '\n'))
        if (!n.empty()) names.push_back(n);
    // Compares the order as well as the names, so a file added to the script must be added to kSet
    // at the same place.
    EXPECT_EQ(names, kSet);
}

}  // namespace
}  // namespace interop
