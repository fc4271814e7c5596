// The store's settings.dat read by the separately written Python decoder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "core/Globals.h"
#include "core/SettingsStore.h"
#include "support/TempDir.h"

namespace {

const std::string kScript = std::string(TULGO_SOURCE_DIR) + "/tests/tools/settings_decode.py";

// Runs the decoder on a file; its standard output and exit code.
std::pair<std::string, int> Decode(const std::string& file) {
    std::string command = "python3 '" + kScript + "' '" + file + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {"", -1};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    int status = pclose(pipe);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(SettingsDecoder, DecodesWhatTheStoreWrites) {
    if (!std::filesystem::exists(kScript)) GTEST_SKIP() << "decoder not present yet: " << kScript;
    testsupport::TempDir dir;
    g_programDir = dir.Path() + "/";
    g_appClosing = false;
    {
        CSettingsStore s;
        s.SetInt("TCPPort", 6699);
        s.SetString("IncomingFilePath", "/home/user/Tulgo Incoming");
        s.SetInt("!SurpressVirusWarning", 1);
        s.SetInt("MainThreadPriority", -3);
        s.SetString("NormalFont", "");
        ASSERT_TRUE(s.Save());
    }
    auto [out, code] = Decode(dir.File("settings.dat"));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out,
              "version 30001\n"
              "s NormalFont=\n"
              "i MainThreadPriority=-3\n"
              "s IncomingFilePath=/home/user/Tulgo Incoming\n"
              "i TCPPort=6699\n");

    // A value beyond the old 4095-byte limit, as the store now writes it.
    const std::string deep = "/" + std::string(4999, 'd');
    {
        CSettingsStore s;
        ASSERT_TRUE(s.SetString("IncomingFilePath", deep));
        ASSERT_TRUE(s.Save());
    }
    auto [longOut, longCode] = Decode(dir.File("settings.dat"));
    EXPECT_EQ(longCode, 0);
    EXPECT_EQ(longOut, "version 30001\ns IncomingFilePath=" + deep + "\n");

    // A file that is not a settings.dat is refused.
    testsupport::TempDir::WriteFile(dir.File("bad.dat"), "this is not a scrambled file");
    EXPECT_NE(Decode(dir.File("bad.dat")).second, 0);
    g_programDir.clear();
}

}  // namespace
