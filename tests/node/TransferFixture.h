#pragma once
// What the node's transfer tests share: tests/fixtures/transfer_peer.py as a child process, one
// tulgo_node on a loopback address of its own with its incoming folder in the test's folder,
// and the file helpers (random contents, sizes, sha256 of a part).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/ContentHash.h"
#include "node/NodeProcess.h"
#include "node/PeerNode.h"
#include "platform/RegularFile.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace node {

using testsupport::ChildProcess;
using testsupport::TempDir;

inline constexpr const char* kNetwork = "Script1";
inline constexpr const char* kOwnName = "me";

inline bool WaitFor(const std::function<bool()>& pred, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

inline std::vector<std::string> LogLines(const std::string& log) {
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = log.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(log.substr(at, nl - at));
    return lines;
}

// The lines of a log that begin with prefix.
inline std::vector<std::string> LinesWith(const std::string& log, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : LogLines(log))
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}

inline uint64_t FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// sha256 of length bytes from offset on (to the end when length is 0), by sha256sum.
inline std::string Sha256(const std::string& path, uint64_t offset = 0, uint64_t length = 0) {
    std::string command =
        "dd if='" + path + "' bs=1M iflag=skip_bytes,count_bytes skip=" + std::to_string(offset) +
        (length ? " count=" + std::to_string(length) : std::string()) + " status=none | sha256sum";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "";
    char digest[65] = {};
    const size_t n = fread(digest, 1, 64, pipe);
    pclose(pipe);
    return std::string(digest, n);
}

// The content hash of the file at path as "xfer download" takes it: its four words in hex.
inline std::string HashText(const std::string& path) {
    platform::RegularFile file;
    if (!file.Open(path)) return "0";
    const std::optional<ContentHash> hash =
        ComputeContentHash(file.Size(), [&](uint64_t offset, uint8_t* buffer, size_t length) {
            return static_cast<long>(file.ReadAt(offset, buffer, length));
        });
    if (!hash) return "0";
    std::string text = hash->WordsText(' ');
    std::erase(text, ' ');
    return text;
}

// size random bytes at offset of a file (created when missing, never cut).
inline void WriteRandom(const std::string& path, uint64_t offset, uint64_t size, uint32_t seed) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!f) f.open(path, std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    std::mt19937_64 random(seed);
    std::vector<uint64_t> block(8192);
    for (uint64_t done = 0; done < size;) {
        for (uint64_t& w : block) w = random();
        const uint64_t n = std::min<uint64_t>(size - done, block.size() * sizeof(uint64_t));
        f.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        done += n;
    }
}

// One transfer_peer.py.
class Peer {
  public:
    Peer(const TempDir& dir, const std::string& name, const std::vector<std::string>& args)
        : m_process(Argv(args), dir.File("peer-" + name + ".log")) {}

    // serve: waits for the listening port.
    uint16_t Port() {
        std::string rest;
        if (!m_process.WaitForLog("port ", 30000, &rest)) {
            ADD_FAILURE() << "the fixture does not listen:\n" << m_process.Log();
            return 0;
        }
        return static_cast<uint16_t>(std::stoul(rest));
    }
    std::vector<std::string> Lines(const std::string& prefix) const {
        return LinesWith(m_process.Log(), prefix);
    }
    bool WaitForLine(const std::string& prefix, int timeoutMs = 20000) const {
        return WaitFor([&] { return !Lines(prefix).empty(); }, timeoutMs);
    }
    std::string Log() const { return m_process.Log(); }
    ChildProcess& Process() { return m_process; }

    // Nothing of what a well-behaved downloader sends is a line split over reads, an opener
    // sent with its line, or a text with CR, LF or NUL in it.
    void ExpectCleanTexts() const {
        for (const char* fault : {"split-read ", "joined ", "control "})
            EXPECT_TRUE(Lines(fault).empty()) << fault << "\n" << Log();
    }

  private:
    static std::vector<std::string> Argv(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {
            "python3", std::string(TULGO_SOURCE_DIR) + "/tests/fixtures/transfer_peer.py"};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    ChildProcess m_process;
};

struct Started {
    std::string id;
    std::string path;
    std::string final;  // the completed file's final name (WaitForComplete)
};

// One node on its own loopback address, its incoming folder inside the test's folder.
class TransferNode {
  public:
    // wrapper: a program the node runs under (strace), or nothing.
    TransferNode(const TempDir& dir, const std::string& bind, uint16_t tcp = 0,
                 const std::vector<std::string>& sets = {},
                 const std::vector<std::string>& wrapper = {})
        : m_node(dir, bind, tcp, 0, Settings(dir, sets), false, wrapper) {}

    static std::string Incoming(const TempDir& dir) { return dir.File("incoming"); }

    std::vector<std::string> Run(const std::string& command, int timeoutSec = 10) {
        return m_node.Run(command, timeoutSec);
    }
    std::vector<std::string> RunAll(const std::vector<std::string>& commands, int timeoutSec = 10) {
        return m_node.RunAll(commands, timeoutSec);
    }

    // "xfer download" of a Script1 user's file; the id and the local path.
    Started Download(uint64_t size, const std::string& hash, bool single, const std::string& user,
                     const std::string& file) {
        const std::vector<std::string> lines =
            Run("xfer\tdownload\t" + std::to_string(size) + "\t" + hash + "\t" +
                (single ? "1" : "0") + "\t" + kNetwork + "\t" + user + "\t8\t" + file);
        for (const std::string& line : lines) {
            const std::vector<std::string> f = Fields(line);
            if (f.size() == 3 && f[0] == "download") return {f[1], f[2], {}};
        }
        ADD_FAILURE() << "no download:\n" << m_node.Log();
        return {};
    }
    void AddSource(const Started& d, const std::string& user, const std::string& file) {
        // The new source asks at once: its request may come before the answer.
        EXPECT_EQ(
            Run("xfer\tsource\t" + d.id + "\t" + kNetwork + "\t" + user + "\t8\t" + file).back(),
            "ok");
    }

    // The network requests the node sent for that user.
    std::vector<std::string> Requests(const std::string& user) const {
        return LinesWith(m_node.Log(),
                         std::string("net\trequest\t") + kNetwork + "\t" + user + "\t");
    }
    bool WaitForEvent(const std::string& prefix, int timeoutMs = 30000) const {
        return WaitFor([&] { return !LinesWith(m_node.Log(), prefix).empty(); }, timeoutMs);
    }
    // The uploader accepts: the node dials the fixture (port 0: it asks for a push).
    void Accept(const std::string& user, const std::string& file, const std::string& ip,
                uint16_t port, const std::string& ownName = kOwnName) {
        ASSERT_TRUE(WaitForEvent(std::string("net\trequest\t") + kNetwork + "\t" + user))
            << m_node.Log();
        // The source dials at once, or asks for a push: that request may come first.
        EXPECT_EQ(Run("xfer\taccepted\t" + std::string(kNetwork) + "\t" + user + "\t" + ip + "\t" +
                      std::to_string(port) + "\t" + ownName + "\t" + file)
                      .back(),
                  "ok");
    }
    // Waits for the download to complete and its file to get its final name (d.final).
    bool WaitForComplete(Started& d, int timeoutMs = 30000) const {
        if (!WaitForEvent("complete\t" + d.id + "\t" + d.path, timeoutMs) ||
            !WaitForEvent("moved\t" + d.id + "\t", timeoutMs))
            return false;
        const std::vector<std::string> moved = LinesWith(m_node.Log(), "moved\t" + d.id + "\t");
        d.final = moved.front().substr(std::string("moved\t").size() + d.id.size() + 1);
        return true;
    }

    // "xfer status": the text of each download ("D"+id) and source (user) line.
    std::map<std::string, std::string> StatusTexts() {
        std::map<std::string, std::string> texts;
        for (const std::string& line : Run("xfer status")) {
            const std::vector<std::string> f = Fields(line);
            if (f.size() == 6 && f[0] == "D") texts["D" + f[1]] = f[5];
            if (f.size() == 6 && f[0] == "S") texts[f[4]] = f[5];
        }
        return texts;
    }
    bool WaitForSourceText(const std::string& user, const std::string& part,
                           int timeoutMs = 30000) {
        return WaitFor([&] { return StatusTexts()[user].find(part) != std::string::npos; },
                       timeoutMs);
    }

    // Shares folder as "Library\NAME" and waits for its scan; the file names below it are the
    // paths the network asks for after "NAME\".
    void Share(const std::string& name, const std::string& folder) {
        ASSERT_EQ(Run("lib\tshare\t1\t" + name + "\t" + folder).back(), "ok") << Log();
        ASSERT_EQ(Run("lib scan", 300).back(), "ok") << Log();
    }
    // A Script1 user asks for path ("xfer upload-request"): the network answer the node gave
    // ("net\taccept\t..."), or "" when it gave none.
    std::string AskUpload(const std::string& user, const std::string& path, bool mayQueue = true) {
        for (const std::string& line : Run("xfer\tupload-request\t" + std::string(kNetwork) + "\t" +
                                           user + "\t8\t" + (mayQueue ? "1" : "0") + "\t" + path)) {
            if (line.rfind("net\t", 0) == 0 && line.rfind("net\trequest", 0) != 0 &&
                line.rfind("net\tpush", 0) != 0)
                return line;
        }
        return "";
    }
    // "xfer push-request": the downloader user at ip:port asks for path; ownName is the name
    // the node goes by there.
    void AskPush(const std::string& user, const std::string& ip, uint16_t port,
                 const std::string& path, const std::string& ownName = kOwnName) {
        EXPECT_EQ(Run("xfer\tpush-request\t" + std::string(kNetwork) + "\t" + user + "\t" + ip +
                      "\t" + std::to_string(port) + "\t" + ownName + "\t" + path)
                      .back(),
                  "ok");
    }
    // The "U" lines of "xfer status", split: U ID STATE CLASS SENT SIZE USER TEXT.
    std::vector<std::vector<std::string>> Uploads() {
        std::vector<std::vector<std::string>> uploads;
        for (const std::string& line : Run("xfer status")) {
            std::vector<std::string> f = Fields(line);
            if (f.size() == 8 && f[0] == "U") uploads.push_back(std::move(f));
        }
        return uploads;
    }
    // The upload text of the user's (last) upload once it holds part.
    bool WaitForUploadText(const std::string& user, const std::string& part,
                           int timeoutMs = 30000) {
        return WaitFor(
            [&] {
                std::string text;
                for (const auto& u : Uploads())
                    if (u[6] == user) text = u[7];
                return text.find(part) != std::string::npos;
            },
            timeoutMs);
    }

    std::string Log() const { return m_node.Log(); }
    testsupport::ChildProcess& Process() { return m_node.Process(); }

  private:
    static std::vector<std::string> Settings(const TempDir& dir,
                                             const std::vector<std::string>& more) {
        std::vector<std::string> sets = {"IncomingFilePath=" + Incoming(dir),
                                         "!AllowLoopbackTargets=1"};
        sets.insert(sets.end(), more.begin(), more.end());
        return sets;
    }

    node::CPeerNode m_node;
};

}  // namespace node
