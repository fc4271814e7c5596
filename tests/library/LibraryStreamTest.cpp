// lib4.dat: a library saved and loaded comes back the same; hand-built files with damage keep
// what was read before it and add the default filetypes by the rules; the bytes of a small
// library; a file that failed to load is kept aside; a failed save is tried again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/AppCore.h"
#include "core/ByteWriter.h"
#include "core/ChildLink.h"
#include "core/HeapObject.h"
#include "core/ItemPath.h"
#include "core/ItemPtr.h"
#include "core/LibraryIds.h"
#include "core/PropertyIds.h"
#include "core/ScrambledFile.h"
#include "library/DefaultFiletypes.h"
#include "library/Filetype.h"
#include "library/FolderFiletype.h"
#include "library/Library.h"
#include "library/LibraryComponent.h"
#include "library/LibraryFile.h"
#include "library/LibraryStream.h"
#include "library/LibrarySubFolder.h"
#include "library/SharedFolder.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "support/ItemFixtures.h"
#include "support/TempDir.h"

namespace {

using testsupport::TempDir;
using Lines = std::vector<std::string>;

// A core with the real library over a data folder; closed (which saves) when it goes.
struct Core {
    // Creating the core is what starts the library's load, so a test must put lib4.dat in place,
    // and turn on background loads if it wants them, before it builds a Core. If the lookup or the
    // cast fails, root stays null, which several tests assert against.
    explicit Core(const std::string& dataFolder)
        : core(CreateAppCore(dataFolder, MakeLibraryComponent)) {
        ItemPtr<IObject> found;
        if (FindItemByPath("Library", core.Get(), found.Out())) library = found;
        root = dynamic_cast<CLibrary*>(library.Get());
    }
    ~Core() { Close(); }
    // Runs once: a later call, such as the destructor's after a test has closed the core by hand,
    // finds core null and returns. The references into the tree go before the core itself is
    // closed.
    void Close() {
        if (!core) return;
        root = nullptr;
        library.Reset();
        QueryPtr<IClosable>(core.Get())->Close();
        core.Reset();
    }
    // Declared first so that it is constructed before the core and destroyed after it.
    platform::ManualClock clock;
    ItemPtr<IObject> core;
    ItemPtr<IObject> library;
    // Borrowed from library, which holds the reference, so it must not be used after Close.
    CLibrary* root = nullptr;
};

std::string Hex(uint32_t v) {
    char text[12];
    std::snprintf(text, sizeof text, "%x", v);
    return text;
}

// Bytes below 0x20 become a backslash, an x and unpadded hex digits, so a name starting with the
// bytes 4 and 2 prints as \x4\x2, the form the expected lists use. The loop variable is unsigned
// because bytes of 0x80 and up could otherwise be negative and pass for control bytes.
std::string Printable(std::string_view name) {
    std::string out;
    for (unsigned char c : name) {
        if (c < 0x20) {
            out += "\\x" + Hex(c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// A failed read gives 0xDEAD, so a property that cannot be read shows as "dead" in a dump instead
// of passing for a zero.
uint32_t Value(IItemProperties* p, uint32_t id) {
    uint32_t v = 0;
    return p->GetValue(id, &v) < 0 ? 0xDEAD : v;
}

// The marker keeps a failed read apart from a text that is present but empty.
std::string Text(IItemProperties* p, uint32_t id) {
    std::string t;
    return p->GetText(id, &t) < 0 ? "<none>" : t;
}

// Everything a library keeps, depth first in member order, one line per attached member.
void Dump(CChildCollection& container, const std::string& indent, Lines& out) {
    container.ForEachMember([&](CChildLink& link) {
        // Detached members are not saved, so listing them would make a dump taken before the save
        // differ from the one after the load.
        if (!link.IsAttached()) return true;
        ItemPtr<IItemProperties> p = QueryPtr<IItemProperties>(link.GetObject());
        std::string line = indent + Printable(Text(p.Get(), PROP_NAME));
        if (auto* folder = dynamic_cast<CLibraryFolderNode*>(p.Get())) {
            line += " folder path=" + Text(p.Get(), PROP_PATH) +
                    " order=" + Hex(Value(p.Get(), PROP_ORDER)) +
                    " disabled=" + Hex(Value(p.Get(), PROP_DISABLED)) +
                    " flag=" + Hex(Value(p.Get(), PROP_FOLDER_FLAG)) +
                    " recurse=" + std::to_string(folder->Recurse()) +
                    " files=" + Hex(Value(p.Get(), PROP_SUM_FILES)) +
                    " bytes=" + Hex(Value(p.Get(), PROP_SUM_BYTES_LO));
            // The folder's line goes in before its members are visited, so a parent always
            // precedes its children and the indent alone shows the nesting.
            out.push_back(line);
            Dump(*folder, indent + "  ", out);
            return true;
        }
        if (dynamic_cast<CLibraryFile*>(p.Get())) {
            line += " file";
            // The columns come from the class's own id list, so an id added there joins the
            // comparison without a change here.
            for (uint32_t id : CLibraryFileInfo::kReplayIds) {
                line +=
                    " " + Hex(id) + "=" +
                    (CLibraryFileInfo::IsTextId(id) ? Text(p.Get(), id) : Hex(Value(p.Get(), id)));
            }
        } else if (dynamic_cast<CFolderFiletype*>(p.Get())) {
            line += " folder-filetype flags=" + Hex(Value(p.Get(), PROP_FLAGS));
        } else if (dynamic_cast<CFiletype*>(p.Get())) {
            line += " filetype kb=" + Hex(Value(p.Get(), PROP_MIN_FILE_KB)) +
                    " count=" + Hex(Value(p.Get(), PROP_MIN_FILES)) +
                    " include=" + Hex(Value(p.Get(), COL_INCLUDE_VALUE)) +
                    " share=" + Hex(Value(p.Get(), COL_SHARE_VALUE));
        }
        out.push_back(line);
        return true;
    });
}

Lines Dump(CLibrary& root) {
    Lines lines;
    Dump(root, "", lines);
    // The totals form one last line of their own, so a tree with the right members but wrong sums
    // still compares unequal.
    lines.push_back("root files=" + std::to_string(Value(&root, PROP_SUM_FILES)) +
                    " bytes=" + std::to_string(Value(&root, PROP_SUM_BYTES_LO)) +
                    " shared=" + std::to_string(root.SharedFiles()));
    return lines;
}

// Builds the byte request that Share hands to the root: flags, name, path, optionally one filetype
// entry, then a closing zero byte. Without the entry the folder starts with no filetype member,
// which the byte-for-byte test needs.
std::string FolderRequest(uint32_t flags, const std::string& name, const std::string& path,
                          bool withAudio) {
    std::string r;
    TextWriter w(r);
    w.U32Le(flags);
    w.CText(name);
    w.CText(path);
    if (withAudio) {
        w.U32Le(200);
        w.U32Le(3);
        w.U32Le(13);
        w.CText("Audio (.mp3 .ogg)");
    }
    w.U8(0);
    return r;
}

// Setting the property returns no pointer, so the new folder is found as the last member of the
// root; this relies on new folders being appended. The result is borrowed from the tree, and is
// null if the last member is not a shared folder.
CSharedFolder* Share(CLibrary& root, uint32_t flags, const std::string& name,
                     const std::string& path, bool withAudio = true) {
    EXPECT_EQ(root.SetText(PROP_ADD_SHARED_FOLDER, FolderRequest(flags, name, path, withAudio)),
              S_OK);
    CChildLink* last = nullptr;
    for (CChildLink* l = root.FirstLink(); l; l = root.NextLink(l)) last = l;
    return dynamic_cast<CSharedFolder*>(
        QueryPtr<IItemProperties>(last ? last->GetObject() : nullptr).Get());
}

// The 64-bit size is passed as two halves: 5'000'000'000 becomes high 1 and low 705'032'704.
// Setting the full size to the same value makes the file complete; a test that wants an incomplete
// one lowers PROP_SIZE_LO afterwards. The local reference keeps the file alive during the setup,
// and the returned pointer then relies on the folder holding it.
CLibraryFile* AddFile(IContainer* folder, const std::string& name, uint64_t size) {
    auto* file = new CHeapObject<CLibraryFile>();
    ItemPtr<IObject> hold = ItemPtr<IObject>::Share(file->Identity());
    EXPECT_TRUE(file->AddFromScan(folder, name, static_cast<uint32_t>(size),
                                  static_cast<uint32_t>(size >> 32)));
    file->SetValue(PROP_FULL_SIZE_LO, static_cast<uint32_t>(size));
    file->SetValue(PROP_FULL_SIZE_HI, static_cast<uint32_t>(size >> 32));
    return file;
}

// The name is set before the link is attached, so whoever is told of the new member sees it named.
// Without the attach neither a dump nor a save would include it.
CLibrarySubFolder* AddSubFolder(CChildCollection& folder, const std::string& name) {
    auto* sub = new CHeapObject<CLibrarySubFolder>();
    ItemPtr<IObject> hold = ItemPtr<IObject>::Share(sub->Identity());
    EXPECT_GE(folder.AddChild(sub->Node(), 0), 0);
    sub->SetText(PROP_NAME, name);
    sub->Link()->Attach();
    return sub;
}

// ---- Hand-built streams ----------------------------------------------------------------

struct Stream {
    // The calls append here and return the stream itself, so a whole file can be written as one
    // chain. Nothing checks the nesting, which lets the damage tests build malformed input.
    std::string bytes;
    Stream& U8(uint8_t v) {
        TextWriter(bytes).U8(v);
        return *this;
    }
    Stream& U32(uint32_t v) {
        TextWriter(bytes).U32Le(v);
        return *this;
    }
    Stream& U64(uint64_t v) {
        TextWriter(bytes).U64Le(v);
        return *this;
    }
    // A 16-bit little-endian length and then the bare bytes, with no terminator: "MP3" becomes 03
    // 00 and three letters. The text must stay under 65536 bytes or the length wraps.
    Stream& Str(std::string_view s) {
        TextWriter(bytes).U16Le(static_cast<uint16_t>(s.size()));
        bytes += s;
        return *this;
    }
    // A filetype has no member list, so unlike a folder it takes no End after it.
    Stream& Filetype(std::string_view display) {
        return U8(8)
            .Str(std::string(kFiletypePrefix) + std::string(display))
            .U32(5)
            .U32(3)
            .U32(1)
            .U32(13);
    }
    // Opens a member list that the caller closes with End. The path and the byte after it belong
    // to shared folders alone; the name and the flags are the body they have in common with
    // sub-folders.
    Stream& Folder(std::string_view path, std::string_view name, uint8_t flags = 0) {
        return U8(5).Str(path).U8(1).Str(name).U8(flags);
    }
    // Uses the same tag 5 as a shared folder but has no path. The reader tells them apart by
    // position: in the root list a 5 is a shared folder, inside a folder it is a sub-folder.
    Stream& SubFolder(std::string_view name) { return U8(5).Str(name).U8(0); }
    // With a five-letter name and the default format the element is 79 bytes: 8 for tag and name,
    // 20 for state and sizes, 16 for the hash, 12 for duration and bit rates, 7 for the two
    // formats and 16 for the last four numbers.
    Stream& File(std::string_view name, std::string_view audio = "MP3") {
        U8(6).Str(name).U32(1).U64(1000).U64(1000);
        for (uint32_t w : {1u, 2u, 3u, 4u}) U32(w);
        return U32(60).U32(128).U32(0).Str(audio).Str("").U32(44100).U32(0).U32(0).U32(5);
    }
    // Closes the innermost open list, so a stream with one shared folder needs two: one for the
    // folder, one for the root.
    Stream& End() { return U8(0); }
};

// The check constant is a parameter so that a test can write a sound file under the wrong one and
// see it refused.
void WriteLibraryFile(const std::string& path, const std::string& plain, uint32_t check) {
    CScrambledFile f(CScrambledFile::kWrite | CScrambledFile::kCreate, path, check);
    f.Write(plain);
    f.Close();
}

// The members' names depth first, indented, up to their first blank; the ten defaults as one
// line when all are there.
Lines Names(CLibrary& root) {
    Lines all;
    Dump(root, "", all);
    // The match is anchored at the start of the line, so only filetypes directly under the root
    // count; those inside folders are indented and never match.
    auto isDefault = [](const std::string& line) {
        for (const DefaultFiletype& d : kDefaultFiletypes) {
            if (line.rfind("\\x4\\x2" + std::string(d.displayName) + " filetype", 0) == 0)
                return true;
        }
        return false;
    };
    // The ten are folded only when all are present. With one missing, each of the others is listed
    // by name, so a test can see which one is gone.
    const size_t defaults = std::count_if(all.begin(), all.end(), isDefault);
    Lines names;
    for (const std::string& line : all) {
        if (defaults == kDefaultFiletypes.size() && isDefault(line)) continue;
        // The search for the blank starts after the indent, so "  kept.mp3 file ..." is cut to "
        // kept.mp3". Names with blanks in them are therefore shortened to their first word.
        names.push_back(line.substr(0, line.find(' ', line.find_first_not_of(' '))));
    }
    // Added at the end wherever the filetypes stand in the tree, so this entry says that the
    // defaults are there, not where.
    if (defaults == kDefaultFiletypes.size()) names.push_back("<defaults>");
    return names;
}

// The client's load: lib4.dat read on a thread, the tree built by the main loop in slices.
struct BackgroundLoads {
    // Must be created before the Core, whose construction starts the load, and outlive it, so that
    // the core still closes with this loop installed. Declaring it first in the scope gives both.
    platform::EventLoop loop;
    // Read by the member initializer, before the constructor body replaces the main loop, so that
    // the destructor can put it back.
    platform::EventLoop* previous = platform::MainLoop();
    BackgroundLoads() {
        platform::SetMainLoop(&loop);
        CLibrary::SetBackgroundLoads(true);
    }
    ~BackgroundLoads() {
        CLibrary::SetBackgroundLoads(false);
        platform::SetMainLoop(previous);
    }
    // The slices it took.
    int RunUntilLoaded(CLibrary& root) {
        // The cap keeps a load that never ends from hanging the test; the caller's comparison then
        // fails instead. A library that is not loading gives 0.
        int passes = 0;
        while (root.Loading() && passes < 100000) {
            loop.RunOnce(100);
            ++passes;
        }
        return passes;
    }
};

// A library of two shared folders, sub-folders and files enough for several slices, saved;
// its dump.
Lines SaveLargeLibrary(const TempDir& dir, int files) {
    Core c(dir.Path() + "/");
    CSharedFolder* music = Share(*c.root, 1, "Music", "/d/Music");
    CSharedFolder* films = Share(*c.root, 0, "Films", "/d/Films");
    CLibrarySubFolder* live = AddSubFolder(*music, "Live");
    CLibrarySubFolder* deeper = AddSubFolder(*live, "Deeper");
    IContainer* lists[] = {music, live, deeper, films};
    // The files are dealt out in turn, so file i goes to list i % 4: track 398 lands in Deeper,
    // since 398 % 4 is 2, and the lookup test depends on that. Size and duration follow i, so
    // files exchanged with each other would show in the dump.
    for (int i = 0; i < files; ++i) {
        CLibraryFile* f =
            AddFile(lists[i % 4], "track " + std::to_string(i) + ".mp3", 1000 + uint64_t(i));
        f->SetValue(PROP_MEDIA_STATE, 1);
        f->SetValue(PROP_DURATION, uint32_t(i));
    }
    // The dump is built before the local Core is destroyed, and that destruction is what writes
    // the file.
    return Dump(*c.root);
}

}  // namespace

TEST(LibraryStream, TwoFoldersAndTheDefaultsComeBackTheSame) {
    TempDir dir;
    Lines saved;
    {
        Core c(dir.Path() + "/");
        ASSERT_NE(c.root, nullptr);
        CSharedFolder* music = Share(*c.root, 1, "Music", "/d/Music");
        CSharedFolder* films = Share(*c.root, 0, "Films?", "/d/Films");
        ASSERT_TRUE(music && films);
        // Over 4 GiB, so the high half of the size has to survive the round trip as well.
        CLibraryFile* a = AddFile(music, "a.mp3", 5'000'000'000ull);
        // Four different words, from 0x01020304 to 0x04080C10, so a lost or exchanged one changes
        // the dump.
        for (int k = 0; k < 4; ++k) a->SetValue(PROP_HASH0 + k, 0x01020304u * (k + 1));
        a->SetValue(PROP_DURATION, 215);
        a->SetValue(PROP_AUDIO_KBPS, 192);
        a->SetValue(PROP_SAMPLE_RATE, 44100);
        a->SetText(PROP_AUDIO_FORMAT, "MP3");
        a->SetValue(PROP_MEDIA_STATE, 1);
        CLibraryFile* b = AddFile(music, "b.mp3", 700);
        b->SetValue(PROP_SIZE_LO, 300);  // incomplete
        b->SetValue(PROP_FLAGS, kFlagSharedHere);
        b->SetValue(PROP_MEDIA_STATE, 7);
        CLibrarySubFolder* live = AddSubFolder(*music, "Live");
        CLibraryFile* c1 = AddFile(live, "c.avi", 12345);
        c1->SetText(PROP_VIDEO_FORMAT, "DivX 5.0");
        c1->SetValue(PROP_WIDTH, 640);
        c1->SetValue(PROP_HEIGHT, 480);
        c1->SetValue(PROP_VIDEO_KBPS, 900);
        live->SetValue(PROP_FOLDER_FLAG, 1);
        CLibrarySubFolder* old = AddSubFolder(*music, "Old");
        AddFile(old, "gone.mp3", 10);
        old->SetValue(PROP_DISABLED, 1);
        AddFile(films, "x.txt", 10);  // no folder filetype covers it
        saved = Dump(*c.root);
    }
    EXPECT_EQ(saved.size(), 10u + 1 + 4 + 1 + 1 + 1 + 2 + 1);
    // The first Core went with the inner scope and saved on its way out; only then can a second
    // one read the file from the same folder.
    Core again(dir.Path() + "/");
    ASSERT_NE(again.root, nullptr);
    EXPECT_EQ(Dump(*again.root), saved);
    // A disabled folder read from the file sorts as one at once.
    EXPECT_EQ(Value(again.root, PROP_SUM_FILES), 4u);
}

TEST(LibraryStream, UnconfirmedFoldersAndDetachedMembersAreLeftOut) {
    TempDir dir;
    {
        Core c(dir.Path() + "/");
        // The flags differ from those of Music below only by 0x80, which leaves this folder
        // unconfirmed.
        Share(*c.root, 0x81, "Pending", "/d/Pending");
        CSharedFolder* music = Share(*c.root, 1, "Music", "/d/Music");
        AddFile(music, "kept.mp3", 10);
        AddFile(music, "dropped.mp3", 10)->Link()->Detach();
        AddSubFolder(*music, "Dropped")->Link()->Detach();
        // A default the user removed must stay removed: a file that reads whole does not get the
        // defaults added again.
        c.root->FindLink(std::string(kFiletypePrefix) + "Text (.txt .rtf)")->Detach();
    }
    Core again(dir.Path() + "/");
    Lines names = Names(*again.root);
    Lines expected;
    // Nine of the ten remain, so Names lists them one by one, in table order, and this list cuts
    // each display name at its first blank in the same way.
    for (const DefaultFiletype& d : kDefaultFiletypes) {
        const std::string_view display = d.displayName;
        if (display != "Text (.txt .rtf)")
            expected.push_back("\\x4\\x2" + std::string(display.substr(0, display.find(' '))));
    }
    expected.insert(expected.end(), {"Music", "  \\x2\\x2Audio", "  kept.mp3"});
    EXPECT_EQ(names, expected);
}

TEST(LibraryStream, DamagedFilesKeepWhatWasReadBeforeTheDamage) {
    // An over-long string, a tag that does not belong where it stands or a wrong check constant
    // counts as a failed load and brings the defaults, as does a missing file. An empty file, or
    // one that simply ends early, does not. The cut at 140 falls inside the second file, since the
    // folder takes 10 bytes and the first file 79: that file is dropped and what came before it
    // stays.
    struct Case {
        const char* what;
        std::string plain;
        bool missing = false;
        uint32_t check = kCheckLibrary;
        // What Names must give after the load. Elements following the damage are absent because
        // reading stops there: c.mp3 is sound but comes after the bad b.mp3.
        Lines names;
    } cases[] = {
        {"missing file", "", true, kCheckLibrary, {"<defaults>"}},
        {"empty file", "", false, kCheckLibrary, {}},
        {"whole file",
         Stream().Filetype("Mine (.x)").Folder("/m", "M").File("a.mp3").End().End().bytes,
         false,
         kCheckLibrary,
         {"\\x4\\x2Mine", "M", "  a.mp3"}},
        {"another file's constant",
         Stream().Filetype("Mine (.x)").End().bytes,
         false,
         kCheckSettings,
         {"<defaults>"}},
        {"audio format of 11 bytes",
         Stream()
             .Filetype("Mine (.x)")
             .Folder("/m", "M")
             .File("a.mp3")
             .File("b.mp3", "ABCDEFGHIJK")
             .File("c.mp3")
             .End()
             .End()
             .bytes,
         false,
         kCheckLibrary,
         {"\\x4\\x2Mine", "M", "  a.mp3", "<defaults>"}},
        {"audio format of 10 bytes",
         Stream().Folder("/m", "M").File("a.mp3", "ABCDEFGHIJ").End().End().bytes,
         false,
         kCheckLibrary,
         {"M", "  a.mp3"}},
        {"file in the root list",
         Stream().Filetype("Mine (.x)").File("a.mp3").Filetype("Late (.y)").End().bytes,
         false,
         kCheckLibrary,
         {"\\x4\\x2Mine", "<defaults>"}},
        {"unknown tag",
         Stream().Folder("/m", "M").U8(9).End().End().bytes,
         false,
         kCheckLibrary,
         {"M", "<defaults>"}},
        {"cut inside a file",
         Stream().Folder("/m", "M").File("a.mp3").File("b.mp3").bytes.substr(0, 140),
         false,
         kCheckLibrary,
         {"M", "  a.mp3"}},
        {"cut after the last folder",
         Stream().Folder("/m", "M").SubFolder("S").End().bytes,
         false,
         kCheckLibrary,
         {"M", "  S"}},
        {"punctuation in folder names",
         Stream().Folder("/m", "a?b|c").SubFolder("d|e*\"<f>").End().End().End().bytes,
         false,
         kCheckLibrary,
         {"a?b|c", "  d|e*\"<f>"}},
        {"separators and control bytes in folder names",
         Stream()
             .Folder("/m", "a\\b/c")
             .SubFolder("\x01"
                        "d\x1f")
             .End()
             .End()
             .End()
             .bytes,
         false,
         kCheckLibrary,
         {"a_b_c", "  _d_"}},
    };
    // Both ways of loading must apply the same rules, so each case runs once in one pass and once
    // on the loop.
    for (const bool background : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (background ? " (background)" : ""));
            TempDir dir;
            if (!c.missing) WriteLibraryFile(dir.File("lib4.dat"), c.plain, c.check);
            // Filled only for the background round, and declared ahead of the Core so that it is
            // destroyed after it.
            std::optional<BackgroundLoads> loads;
            if (background) loads.emplace();
            Core core(dir.Path() + "/");
            ASSERT_NE(core.root, nullptr);
            if (loads) loads->RunUntilLoaded(*core.root);
            Lines names = Names(*core.root);
            EXPECT_EQ(names, c.names);
        }
    }
}

TEST(LibraryStream, AOneFolderOneFileLibraryIsTheseBytes) {
    TempDir dir;
    // An empty file loads as an empty library, whereas a missing one would bring the default
    // filetypes and put them in front of the expected bytes.
    WriteLibraryFile(dir.File("lib4.dat"), "", kCheckLibrary);  // no filetypes
    Core c(dir.Path() + "/");
    ASSERT_EQ(c.root->MemberCount(), 0u);
    CSharedFolder* music = Share(*c.root, 1, "Music", "/m", false);
    // The full size is 2 in the low half and 1 in the high half, written as 02 00 00 00 01 00 00
    // 00. The size on disk is then lowered to 1, and its high half has to be cleared too.
    CLibraryFile* f = AddFile(music, "a.mp3", 0x1'0000'0002ull);
    f->SetValue(PROP_SIZE_LO, 1);
    f->SetValue(PROP_SIZE_HI, 0);
    for (int k = 0; k < 4; ++k) f->SetValue(PROP_HASH0 + k, 0x11111111u * (k + 1));
    // From here the duration, bit rates, sample rate, dimensions and flags take the values 3 to 9,
    // so two of them written in the wrong order would show in the bytes.
    f->SetValue(PROP_DURATION, 3);
    f->SetValue(PROP_AUDIO_KBPS, 4);
    f->SetValue(PROP_VIDEO_KBPS, 5);
    f->SetText(PROP_AUDIO_FORMAT, "MP3");
    f->SetValue(PROP_SAMPLE_RATE, 6);
    f->SetValue(PROP_WIDTH, 7);
    f->SetValue(PROP_HEIGHT, 8);
    f->SetValue(PROP_FLAGS, 9);
    f->SetValue(PROP_MEDIA_STATE, 1);
    // The literal is split before "a.mp3" because a hex escape takes every hex digit that follows:
    // \x00a would be the single byte 0x0A.
    static const char kBytes[] =
        "\x05"               // shared folder
        "\x02\x00/m\x01"     // path, sub-folders included
        "\x05\x00Music\x00"  // body: name, flags
        "\x06\x05\x00"
        "a.mp3"                             // file
        "\x01\x00\x00\x00"                  // media state
        "\x02\x00\x00\x00\x01\x00\x00\x00"  // complete size
        "\x01\x00\x00\x00\x00\x00\x00\x00"  // size on disk
        "\x11\x11\x11\x11\x22\x22\x22\x22\x33\x33\x33\x33\x44\x44\x44\x44"
        "\x03\x00\x00\x00\x04\x00\x00\x00\x05\x00\x00\x00"  // duration, bit rates
        "\x03\x00MP3\x00\x00"                               // formats
        "\x06\x00\x00\x00\x07\x00\x00\x00\x08\x00\x00\x00\x09\x00\x00\x00"
        "\x00"   // end of the folder
        "\x00";  // end of the library
    // The length is given explicitly because the data contains zeros; built from the pointer
    // alone, the string would end after two bytes. The subtraction drops the literal's own
    // terminator.
    const std::string expected(kBytes, sizeof kBytes - 1);
    std::string plain;
    CLibraryStream memory;
    memory.OpenMemoryWrite(&plain);
    EXPECT_EQ(c.root->Save(memory.Writer(), 1), S_OK);
    EXPECT_EQ(plain, expected);
    // The file on disk must unscramble to exactly the bytes of the memory save, so scrambling adds
    // nothing to the library format itself.
    ASSERT_TRUE(c.root->SaveFile());
    std::string file;
    ASSERT_TRUE(CScrambledFile::UnscrambleImage(TempDir::ReadFile(dir.File("lib4.dat")),
                                                kCheckLibrary, file));
    EXPECT_EQ(file, expected);
}

TEST(LibraryStream, AFileThatFailedToLoadIsKeptBeforeTheFirstSave) {
    TempDir dir;
    const std::string damaged = "not a library file at all";
    TempDir::WriteFile(dir.File("lib4.dat"), damaged);
    {
        Core c(dir.Path() + "/");
        EXPECT_EQ(Names(*c.root), Lines{"<defaults>"});
        EXPECT_EQ(TempDir::ReadFile(dir.File("lib4.dat")), damaged);  // nothing saved yet
    }
    EXPECT_EQ(TempDir::ReadFile(dir.File("lib4.dat.bad")), damaged);
    // The first Core saved the defaults over the damaged file, so this load succeeds and its save
    // has no failed file to set aside.
    Core again(dir.Path() + "/");
    EXPECT_EQ(Names(*again.root), Lines{"<defaults>"});
    again.Close();
    // The second save had nothing to keep: the kept file is the user's, not the defaults.
    EXPECT_EQ(TempDir::ReadFile(dir.File("lib4.dat.bad")), damaged);
}

TEST(LibraryStream, AFailedSaveIsTriedAgainAtTheNextTick) {
    TempDir dir;
    const std::string folder = dir.File("later") + "/";
    Core c(folder);
    ASSERT_NE(c.root, nullptr);
    EXPECT_FALSE(c.root->SaveFile());  // the data folder is not there
    ASSERT_EQ(::mkdir(dir.File("later").c_str(), 0700), 0);
    c.root->OnTick();  // no time has passed, but the save is due
    struct stat st {};
    EXPECT_EQ(::stat((folder + "lib4.dat").c_str(), &st), 0);
    // Removing the file makes the next save visible: if it is still gone after a tick, that tick
    // wrote nothing.
    ASSERT_EQ(::unlink((folder + "lib4.dat").c_str()), 0);
    c.root->OnTick();  // saved: the next is 580 s away
    EXPECT_NE(::stat((folder + "lib4.dat").c_str(), &st), 0);
    c.clock.Advance(CLibrary::kSaveAfterMs + 1);
    c.root->OnTick();
    EXPECT_EQ(::stat((folder + "lib4.dat").c_str(), &st), 0);
}

TEST(LibraryStream, TheStreamAnswersItsTwoInterfacesOnly) {
    CLibraryStream s;
    void* out = &s;
    EXPECT_EQ(s.QueryInterface(IReadStream::kId, &out), S_OK);
    EXPECT_EQ(out, static_cast<IReadStream*>(&s));
    EXPECT_EQ(s.QueryInterface(IWriteStream::kId, &out), S_OK);
    // The pointer still holds the write interface at this point, so null afterwards shows that a
    // refused query clears it.
    EXPECT_EQ(s.QueryInterface(IItemProperties::kId, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // A string over its maximum fails; a short one reads HANDLED.
    s.OpenMemoryRead(
        std::string_view("\x03\x00"
                         "abc"
                         "\x02\x00"
                         "x",
                         8));
    std::string text;
    // The stored length is 3 and the maximum 2, so the string is refused although all its bytes
    // are there.
    EXPECT_EQ(libstream::ReadString(s.Reader(), &text, 2), E_FAIL);
    CLibraryStream t;
    // The length says 3 but only two bytes follow. Running out of input gives a different result
    // from E_FAIL, so a reader can tell a short stream from a bad one.
    t.OpenMemoryRead(
        std::string_view("\x03\x00"
                         "ab",
                         4));
    EXPECT_EQ(libstream::ReadString(t.Reader(), &text), HANDLED);
}

// The background load builds the same tree as the one-pass load, member order and totals
// included, and ends by itself on the loop. The root hears one total per shared folder, not
// one per file, and repaints its status line at most once per slice.
TEST(LibraryStream, ABackgroundLoadBuildsTheSameTree) {
    TempDir dir;
    const Lines saved = SaveLargeLibrary(dir, 4000);
    BackgroundLoads loads;
    Core c(dir.Path() + "/");
    ASSERT_NE(c.root, nullptr);
    EXPECT_TRUE(c.root->Loading());
    auto watcher =
        itemtest::Make<itemtest::RecordingSink>(itemtest::RecordingSinkBase::kItemProperties);
    ItemPtr<IConnection> connection = itemtest::Subscribe(c.library.Get(), watcher->Identity());
    // Drops whatever came in while subscribing, so the counts below cover the load alone.
    watcher->events.clear();
    const int passes = loads.RunUntilLoaded(*c.root);
    EXPECT_GT(passes, 0);
    EXPECT_FALSE(c.root->Loading());
    EXPECT_EQ(Dump(*c.root), saved);
    size_t totals = 0, repaints = 0;
    for (const itemtest::SinkEvent& e : watcher->events) {
        totals += e.kind == "value" && e.id == PROP_SUM_FILES;
        repaints += e.kind == "text" && e.id == PROP_STATUS_TEXT;
    }
    // One for Music and one for Films; the files in Live and Deeper reach the root within the
    // total for Music.
    EXPECT_EQ(totals, 2u);
    EXPECT_GE(repaints, 1u);
    EXPECT_LE(repaints, size_t(passes));
}

// Whatever needs the whole tree while the load is still coming gets it: a save writes every
// element of the file, a lookup finds a file the loop has not built yet, a new shared folder
// is named apart from the folders of the file, and a close saves the whole tree.
TEST(LibraryStream, WhatNeedsTheWholeTreeFinishesTheLoadFirst) {
    TempDir dir;
    const Lines saved = SaveLargeLibrary(dir, 400);
    // The loop is never run here, so only the step itself can have finished the load. Each round
    // also saves to the same folder when its Core closes, and the next round reads that file, so a
    // step must leave the saved tree as it found it.
    auto whileLoading = [&](const char* what, auto&& step) {
        SCOPED_TRACE(what);
        BackgroundLoads loads;
        Core c(dir.Path() + "/");
        ASSERT_TRUE(c.root->Loading());
        step(*c.root);
        EXPECT_FALSE(c.root->Loading());
    };
    whileLoading("save", [&](CLibrary& root) {
        std::string plain;
        CLibraryStream memory;
        memory.OpenMemoryWrite(&plain);
        EXPECT_EQ(root.Save(memory.Writer(), 1), S_OK);
        EXPECT_EQ(Dump(root), saved);
    });
    whileLoading("lookup", [&](CLibrary& root) {
        IObject* found = nullptr;
        ASSERT_EQ(root.FindByPath("/d/Music/Live/Deeper/track 398.mp3", &found), S_OK);
        // Takes over the reference that the lookup handed out, so it is released at the end of the
        // step.
        ItemPtr<IObject> hold = ItemPtr<IObject>::Adopt(found);
        EXPECT_EQ(Text(QueryPtr<IItemProperties>(found).Get(), PROP_NAME), "track 398.mp3");
    });
    whileLoading("new folder", [&](CLibrary& root) {
        // The name is already taken in the file, and the root can know that only once the load is
        // finished; hence the (1).
        CSharedFolder* added = Share(root, 1, "Music", "/d/Other");
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(Text(added, PROP_NAME), "Music(1)");
        // A detached folder is not saved, which keeps the file equal to the first dump for the
        // rounds that follow.
        added->Link()->Detach();
    });
    whileLoading("close", [&](CLibrary& root) { root.Link()->Detach(); });
    Core after(dir.Path() + "/");
    EXPECT_EQ(Dump(*after.root), saved);
}

// A save asked for from within the load's own slice (a watcher of the root reacting to a folder
// that attached) writes nothing rather than a part of the tree; the load still ends whole.
TEST(LibraryStream, ASaveFromWithinTheLoadWritesNothing) {
    TempDir dir;
    const Lines saved = SaveLargeLibrary(dir, 40);
    BackgroundLoads loads;
    Core c(dir.Path() + "/");
    auto watcher = itemtest::Make<itemtest::RecordingSink>(itemtest::RecordingSinkBase::kMembers);
    std::vector<ItemResult> results;
    // Set before subscribing, so no attachment is missed. Events outside the load are passed over,
    // because a save is allowed then and would write the tree.
    watcher->hook = [&](const itemtest::SinkEvent& e) {
        if (e.kind != "attached" || !c.root->Loading()) return;
        std::string plain;
        CLibraryStream memory;
        memory.OpenMemoryWrite(&plain);
        results.push_back(c.root->Save(memory.Writer(), 1));
        // A refused save must not leave even the first elements behind, since a partial library
        // would read as a valid shorter one.
        EXPECT_TRUE(plain.empty());
    };
    ItemPtr<IConnection> connection = itemtest::Subscribe(c.library.Get(), watcher->Identity());
    loads.RunUntilLoaded(*c.root);
    // The filetypes and the two shared folders of the file.
    EXPECT_EQ(results, std::vector<ItemResult>(kDefaultFiletypes.size() + 2, E_FAIL));
    EXPECT_EQ(Dump(*c.root), saved);
}
