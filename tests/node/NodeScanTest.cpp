// tulgo_node sharing a real folder tree built by a script: media files, dotfiles, a dot-folder,
// a FIFO, a symbolic link back up, a 5 GB sparse file and hostile names. What the scan brings
// in is compared with what the tree holds, worked out here on our own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "node/NodeProcess.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

// The raw string hands backslashes and quotes to bash unchanged, and $1 is the directory to build
// in. With set -e a missing sox or lame fails the script, and so the test. The name of 251 n's
// plus ".mp3" is 255 bytes long, the usual Linux limit for one name.
const char kTreeScript[] = R"SH(
set -e
cd "$1"
mkdir -p Tree/Album/Disc1 Tree/.cache Tree/'Live; 1999' Tree/'$(touch pwned)' Tree/'back\dir'
sox -n -r 44100 -c 2 tone.wav synth 2 sine 440
lame --quiet tone.wav Tree/song.mp3
lame --quiet -b 64 tone.wav Tree/Album/Disc1/'01 - First Track.mp3'
cp Tree/song.mp3 Tree/Album/LOUD.MP3
cp Tree/song.mp3 Tree/.hidden.mp3
cp Tree/song.mp3 Tree/.cache/cached.mp3
cp Tree/song.mp3 Tree/'Live; 1999'/'a;b $(rm -rf x).mp3'
cp Tree/song.mp3 Tree/'$(touch pwned)'/inside.mp3
cp Tree/song.mp3 Tree/'back\dir'/inside.mp3
cp Tree/song.mp3 Tree/'back\slash.mp3'
cp Tree/song.mp3 Tree/$'new\nline.mp3'
cp Tree/song.mp3 Tree/$'bad \xff\xfe utf8.mp3'
cp Tree/song.mp3 Tree/"$(printf 'n%.0s' $(seq 251)).mp3"
head -c 3000 /dev/urandom > Tree/Album/clip.avi
head -c 1234 /dev/urandom > Tree/Album/notes.txt
printf 'x' > Tree/Album/.dotfile
mkfifo Tree/x.mp3
ln -s .. Tree/Album/loop
truncate -s 5G Tree/big.avi
rm tone.wav
)SH";

// Lower case, to match what LowerExtension returns. FindSum spells out the same six types, so a
// change here needs one there.
const std::set<std::string> kIncluded = {"mp3", "ogg", "asf", "avi", "mpg", "mpeg"};

// The cast matters where char is signed: the byte \xff would be negative, count as a control
// character and wrongly drop the "bad ... utf8.mp3" file.
bool CleanName(const std::string& name) {
    if (name.empty() || name[0] == '.') return false;
    for (char c : name) {
        if (c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
    }
    return true;
}

std::string LowerExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return "";
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The regular, non-hidden files of the included filetypes below root, with their sizes;
// symbolic links are not followed.
void Expected(const fs::path& dir, std::vector<std::pair<std::string, uint64_t>>& out) {
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        // For a directory this leaves out everything below it too, as with .cache and back\dir.
        if (!CleanName(name)) continue;
        struct stat st {};
        // lstat reports the link itself, so Album/loop is neither directory nor regular file. With
        // stat the walk would enter Tree again through it, over and over.
        if (lstat(e.path().c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            Expected(e.path(), out);
        } else if (S_ISREG(st.st_mode) && kIncluded.count(LowerExtension(name))) {
            out.emplace_back(e.path().string(), static_cast<uint64_t>(st.st_size));
        }
    }
}

// Adds up the sizes a second way, with find, as a check on Expected. LC_ALL=C makes the patterns
// work on bytes, so the name that is not valid UTF-8 still matches. Only sizes are printed, which
// keeps odd names out of the parsing. Both paths go between single quotes and must hold none
// themselves.
uint64_t FindSum(const std::string& root, const std::string& listPath) {
    const std::string command =
        "LC_ALL=C find '" + root +
        "' -mindepth 1 \\( -name '.*' -o -name '*[\\\\]*' -o -name '*[[:cntrl:]]*' \\) -prune -o "
        "-type f \\( -iname '*.mp3' -o -iname '*.ogg' -o -iname '*.asf' -o -iname '*.avi' -o "
        "-iname '*.mpg' -o -iname '*.mpeg' \\) -printf '%s\\n' > '" +
        listPath + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    uint64_t sum = 0;
    std::FILE* f = std::fopen(listPath.c_str(), "r");
    unsigned long long size = 0;
    while (f && std::fscanf(f, "%llu", &size) == 1) sum += size;
    if (f) std::fclose(f);
    return sum;
}

using node::Last;

}  // namespace

// Settles the expected files first, by two independent walks that must agree, and only then starts
// the node on the tree. The node's totals are compared before the single files, and the rescan
// comes last.
TEST(NodeScan, ScriptBuiltTreeBringsInExactlyTheIncludedRegularFiles) {
    testsupport::TempDir dir;
    const std::string script = dir.File("tree.sh");
    testsupport::TempDir::WriteFile(script, kTreeScript);
    ASSERT_EQ(std::system(("bash '" + script + "' '" + dir.Path() + "'").c_str()), 0);
    const std::string root = dir.File("Tree");

    std::vector<std::pair<std::string, uint64_t>> expected;
    Expected(root, expected);
    uint64_t expectedBytes = 0;
    for (const auto& [path, size] : expected) expectedBytes += size;
    // Five plain or oddly named MP3s at various depths, the one with bad UTF-8, the 255-byte name,
    // clip.avi and big.avi make nine.
    ASSERT_EQ(expected.size(), 9u);
    EXPECT_EQ(FindSum(root, dir.File("sizes.txt")), expectedBytes);

    node::CNodeProcess n({std::string(TULGO_BIN_DIR) + "/tulgo_node", "--home", dir.File("home")},
                         dir.File("node.log"));
    ASSERT_EQ(n.ReadyLine(), "ready\t0\t0");
    Lines shared = n.Run("lib\tshare\t1\tTree\t" + root);
    ASSERT_EQ(shared.size(), 2u) << n.Log();
    EXPECT_EQ(shared[0], "folder\tLibrary\\Tree");
    Lines scanned = n.Run("lib scan", 300);
    ASSERT_EQ(scanned, (Lines{"scanned", "ok"})) << n.Log();

    // Gives the text after the answer's last tab. A failed command gives a string starting with
    // "err", which matches no expected number and makes std::stoull throw.
    auto value = [&](const std::string& item, const std::string& id) -> std::string {
        Lines l = n.Run("lib\tget\t" + item + "\t" + id);
        if (l.size() != 2 || Last(l) != "ok") return "err " + Last(l);
        return l[0].substr(l[0].rfind('\t') + 1);
    };
    EXPECT_EQ(value("Library\\Tree", "a117"), std::to_string(expected.size()));
    // The total comes in two 32-bit halves, a119 the high one. big.avi alone is 5368709120 bytes,
    // that is 1 << 32 plus 1073741824, so a lost high half would show.
    const uint64_t bytes = std::stoull(value("Library\\Tree", "a119")) << 32 |
                           std::stoull(value("Library\\Tree", "a118"));
    EXPECT_EQ(bytes, expectedBytes);

    for (const auto& [path, size] : expected) {
        Lines found = n.Run("lib\tfind\t" + path);
        ASSERT_EQ(found.size(), 2u) << path;
        ASSERT_EQ(found[0].rfind("found\tLibrary\\Tree\\", 0), 0u) << path << ": " << found[0];
        // Drops the six characters of "found\t", leaving the item path that lib get takes.
        const std::string item = found[0].substr(6);
        EXPECT_EQ(value(item, "2"), "1") << item;     // attached
        EXPECT_NE(value(item, "a111"), "0") << item;  // media state
        // The high half of the size: 1 for big.avi, 0 for the other eight.
        EXPECT_EQ(value(item, "a101"), std::to_string(size >> 32)) << item;
    }
    // Neither the FIFO, the hidden files, the set of the dot-folder, nor the loop's view.
    for (const std::string rel :
         {"x.mp3", ".hidden.mp3", ".cache/cached.mp3", "Album/loop/song.mp3", "Album/notes.txt"}) {
        // A path that is not in the library still answers "ok", with "none" in place of an item.
        EXPECT_EQ(n.Run("lib\tfind\t" + root + "/" + rel), (Lines{"found\tnone", "ok"})) << rel;
    }
    // The name "$(touch pwned)" was never run anywhere.
    EXPECT_FALSE(fs::exists(root + "/pwned"));
    EXPECT_FALSE(fs::exists(dir.File("pwned")));

    // A rescan of the unchanged tree keeps the same count and bytes.
    EXPECT_EQ(n.Run("lib\trescan\tLibrary\\Tree"), (Lines{"ok"}));
    EXPECT_EQ(n.Run("lib scan", 300), (Lines{"scanned", "ok"}));
    // Files added a second time would raise this above nine.
    EXPECT_EQ(value("Library\\Tree", "a117"), std::to_string(expected.size()));
    EXPECT_EQ(n.Run("node quit"), (Lines{"ok"}));
}
