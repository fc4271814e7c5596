#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FolderFakes.h"
#include "core/ChildCollection.h"
#include "core/LibraryIds.h"
#include "core/PropertyIds.h"
#include "library/DefaultFiletypes.h"
#include "library/Filetype.h"
#include "library/FolderFiletype.h"
#include "library/LibraryFile.h"
#include "library/LibrarySubFolder.h"
#include "library/SharedFolder.h"
#include "support/ItemFixtures.h"

using namespace itemtest;

namespace {

using Filetype = CHeapObject<CFiletype>;
using FolderFiletype = CHeapObject<CFolderFiletype>;
using SharedFolder = CHeapObject<CSharedFolder>;
using SubFolder = CHeapObject<CLibrarySubFolder>;
using File = CHeapObject<CLibraryFile>;

// Names as the library keeps them. (The prefixes are separate literals: a hex escape would
// swallow a following letter.)
std::string LibraryName(std::string_view display) {
    return std::string(kFiletypePrefix) + std::string(display);
}
std::string FolderName(std::string_view display) {
    return std::string(kFolderFiletypePrefix) + std::string(display);
}
std::string FolderKey(std::string_view extension) {
    return std::string("\x02\x02_") + std::string(extension);
}

uint32_t Value(IObject* item, uint32_t id) {
    uint32_t v = 0xDEADBEEF;
    EXPECT_EQ(QueryPtr<IItemProperties>(item)->GetValue(id, &v), S_OK) << id;
    return v;
}

std::string Text(IObject* item, uint32_t id) {
    std::string s = "unread";
    EXPECT_EQ(QueryPtr<IItemProperties>(item)->GetText(id, &s), S_OK) << id;
    return s;
}

// Configured members; the test keeps a reference, so a detached one stays readable.
ItemPtr<FolderFiletype> AddFolderFiletype(CChildCollection& folder, std::string_view display,
                                          uint32_t minFiles, uint32_t minFileKb, uint32_t flags) {
    ItemPtr<FolderFiletype> ft = Make<FolderFiletype>();
    EXPECT_TRUE(ft->Configure(folder, display, minFiles, minFileKb, flags));
    return ft;
}

ItemPtr<Filetype> AddFiletype(CChildCollection& root, std::string_view display,
                              uint32_t include = 0, uint32_t minFiles = 3, uint32_t minFileKb = 100,
                              uint32_t flags = 13) {
    ItemPtr<Filetype> ft = Make<Filetype>();
    EXPECT_TRUE(ft->Configure(root, display, include, minFiles, minFileKb, flags));
    return ft;
}

// The keyed value calls a sink received, as "key old->new".
std::vector<std::string> KeyedCalls(const RecordingSinkBase& sink) {
    std::vector<std::string> out;
    for (const SinkEvent& e : sink.events) {
        if (e.kind != "keyed value") continue;
        out.push_back(e.key.substr(3) + " " + std::to_string(e.oldValue) + "->" +
                      std::to_string(e.newValue));
    }
    return out;
}

}  // namespace

TEST(Filetype, ExtensionMatching) {
    struct Case {
        const char* display;
        const char* extension;
        bool matches;
    };
    const Case cases[] = {
        {"Audio (.mp3 .ogg)", ".mp3", true},
        {"Audio (.mp3 .ogg)", ".ogg", true},
        {"Audio (.mp3 .ogg)", ".mp", false},   // followed by a letter
        {"Audio (.mp3 .ogg)", ".MP3", false},  // case-sensitive
        {"Audio (.mp3 .ogg)", ".mp4", false},  // digits are digits without a "#" in the list
        {"Audio (.mp3 .ogg)", ".og", false},
        {"Archive (.zip .iso .rar .r##)", ".r07", true},  // "#" stands for a digit
        {"Archive (.zip .iso .rar .r##)", ".r99", true},
        {"Archive (.zip .iso .rar .r##)", ".rar", true},
        {"Archive (.zip .iso .rar .r##)", ".r7", false},    // one digit for two "#"
        {"Archive (.zip .iso .rar .r##)", ".r123", false},  // three for two
        {"Archive (.zip .iso .rar .r##)", ".rxx", false},
        {"Video (.asf .avi .mpg .mpeg)", ".mpeg", true},
        {"Video (.asf .avi .mpg .mpeg)", ".mpe", false},
        {"Packed (.tar.gz)", ".gz", true},     // an occurrence needs only its end to be a token end
        {"Audio", ".mp3", false},              // no list
        {"Audio .mp3 (.ogg)", ".mp3", false},  // only the list counts
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FiletypeListsExtension(c.display, c.extension), c.matches)
            << c.display << " " << c.extension;
    }

    // The same through a folder filetype's keyed lookup, which answers with its flags.
    ItemPtr<Folder> folder = Make<Folder>();
    ItemPtr<FolderFiletype> audio = AddFolderFiletype(*folder, "Audio (.mp3 .ogg)", 3, 200, 4);
    ItemPtr<FolderFiletype> archive =
        AddFolderFiletype(*folder, "Archive (.zip .iso .rar .r##)", 5, 1000, 0);
    for (const Case& c : cases) {
        FolderFiletype* ft = std::string_view(c.display).starts_with("Audio (")   ? audio.Get()
                             : std::string_view(c.display).starts_with("Archive") ? archive.Get()
                                                                                  : nullptr;
        if (!ft) continue;
        uint32_t v = 0;
        EXPECT_EQ(ft->GetValueByKey(FolderKey(c.extension), &v), c.matches ? S_OK : E_NOTIMPL)
            << c.display << " " << c.extension;
        if (c.matches) {
            EXPECT_EQ(v, ft == audio.Get() ? 13u : 9u);
        }
    }
    // Keys of other forms are not lookups.
    for (std::string key : {std::string("\x02_.mp3"), FolderKey("mp3"), FolderKey("."),
                            std::string("\x02\x02") + ".mp3"}) {
        uint32_t v = 7;
        EXPECT_EQ(audio->GetValueByKey(key, &v), E_NOTIMPL);
        EXPECT_EQ(v, 7u);
    }
    folder->Close();
}

TEST(Filetype, LookupsCountQualifyingFilesUpToTheMinimum) {
    ItemPtr<Folder> folder = Make<Folder>();
    ItemPtr<FolderFiletype> ft = AddFolderFiletype(*folder, "Audio (.mp3 .ogg)", 3, 200, 0);
    IObject* id = ft->Identity();
    auto lookup = [&](std::string_view ext, uint32_t size) {
        uint32_t v = size;
        return ft->GetValueByKey(FolderKey(ext), &v);
    };
    EXPECT_EQ(Value(id, PROP_FILETYPE_MET), 0u);
    EXPECT_EQ(lookup(".mp3", 204799), S_OK);        // one byte short of 200 KB
    EXPECT_EQ(lookup(".wav", 1 << 30), E_NOTIMPL);  // not of this kind
    EXPECT_EQ(lookup(".ogg", 0), S_OK);             // no file: a lookup outside the scan
    EXPECT_EQ(lookup(".mp3", 204800), S_OK);
    EXPECT_EQ(lookup(".ogg", 0xFFFFFFFF), S_OK);
    EXPECT_EQ(Value(id, PROP_FILETYPE_MET), 0u);
    EXPECT_EQ(lookup(".mp3", 204800), S_OK);  // the third
    EXPECT_EQ(Value(id, PROP_FILETYPE_MET), 1u);
    EXPECT_EQ(lookup(".mp3", 204800), S_OK);
    EXPECT_EQ(Value(id, PROP_FILETYPE_MET), 1u);

    // With no minimum size, lookups that classify no file still count nothing.
    ItemPtr<FolderFiletype> any = AddFolderFiletype(*folder, "Text (.txt)", 1, 0, 0);
    for (int i = 0; i < 3; ++i) {
        uint32_t none = 0;
        EXPECT_EQ(any->GetValueByKey(FolderKey(".txt"), &none), S_OK);
    }
    EXPECT_EQ(Value(any->Identity(), PROP_FILETYPE_MET), 0u);
    uint32_t empty = 1;  // a one-byte file
    any->GetValueByKey(FolderKey(".txt"), &empty);
    EXPECT_EQ(Value(any->Identity(), PROP_FILETYPE_MET), 1u);
    folder->Close();
}

TEST(Filetype, LibraryFiletypeValuesAndTexts) {
    ItemPtr<Folder> root = Make<Folder>();
    ItemPtr<Filetype> ft = AddFiletype(*root, "Audio (.mp3 .ogg)", 3, 4, 200, 13);
    IObject* id = ft->Identity();
    EXPECT_EQ(Text(id, PROP_NAME), LibraryName("Audio (.mp3 .ogg)"));
    for (uint32_t textId : {COL_NAME, COL_NAME_SORT, COL_NAME_PLAIN, PROP_FILETYPE_TITLE}) {
        EXPECT_EQ(Text(id, textId), "Audio (.mp3 .ogg)") << textId;
    }
    EXPECT_EQ(Text(id, PROP_FILETYPE_RECORD),
              std::string("\xC8\0\0\0\x04\0\0\0\x0D\0\0\0", 12) + "Audio (.mp3 .ogg)");
    EXPECT_EQ(Text(id, PROP_MIN_FILE_KB_TEXT), "200");
    EXPECT_EQ(Text(id, PROP_MIN_FILES_TEXT), "4");
    EXPECT_EQ(Text(id, COL_MIN_FILE_KB),
              "\x02"
              "200");
    EXPECT_EQ(Text(id, COL_MIN_FILES),
              "\x02"
              "4");
    EXPECT_EQ(Value(id, PROP_MARKED), 1u);  // bit 0 of the include argument
    EXPECT_EQ(Value(id, COL_INCLUDE_VALUE), 1u);
    EXPECT_EQ(Value(id, COL_SHARE_VALUE), 13u);
    EXPECT_EQ(Value(id, PROP_ORDER), kOrderFiletype);
    EXPECT_EQ(Value(id, PROP_ATTACHED), 1u);

    ItemPtr<Filetype> other = AddFiletype(*root, "Text (.txt)", 2);
    EXPECT_EQ(Value(other->Identity(), PROP_MARKED), 0u);  // bit 0 clear: include stays 0
    EXPECT_EQ(other->SetValue(PROP_MARKED, 1), S_OK);
    EXPECT_EQ(Value(other->Identity(), COL_INCLUDE_VALUE), 1u);
    // Not settable.
    EXPECT_EQ(other->SetValue(COL_SHARE_VALUE, 0), E_NOTIMPL);
    EXPECT_EQ(other->SetValue(PROP_ORDER, 0), E_NOTIMPL);
    EXPECT_EQ(other->SetText(PROP_FILETYPE_TITLE, "x"), E_NOTIMPL);

    // A new subscriber in its initial pass hears the membership, alone.
    ItemPtr<RecordingSink> replay = Make<RecordingSink>(RecordingSinkBase::kItemProperties);
    ItemPtr<IConnection> c = Subscribe(id, replay->Identity(), 1);
    ASSERT_EQ(replay->events.size(), 1u);
    EXPECT_EQ(replay->events[0].id, PROP_ATTACHED);
    EXPECT_EQ(replay->events[0].oldValue, 1u);
    EXPECT_EQ(replay->events[0].newValue, 1u);
    c->Disconnect();

    // A new filetype is a library filetype.
    CFiletype* made = MakeNewFiletype(*root);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Text(made->Identity(), PROP_NAME), LibraryName("New Filetype (.ext)"));
    EXPECT_EQ(Text(made->Identity(), PROP_FILETYPE_RECORD),
              std::string("\x64\0\0\0\x03\0\0\0\x0D\0\0\0", 12) + "New Filetype (.ext)");
    EXPECT_EQ(Value(made->Identity(), PROP_MARKED), 0u);
    root->Close();
}

TEST(Filetype, MinimumsClampAndParse) {
    struct Case {
        uint32_t id;  // an edit text or a value
        const char* text;
        uint32_t value;  // for value sets
        uint32_t kb;
        uint32_t files;
    };
    const Case cases[] = {
        {PROP_MIN_FILES_TEXT, "0", 0, 100, 1},
        {PROP_MIN_FILES_TEXT, "5000", 0, 100, 999},
        {PROP_MIN_FILES_TEXT, "abc", 0, 100, 1},
        {PROP_MIN_FILES_TEXT, "12", 0, 100, 12},
        {PROP_MIN_FILES_TEXT, "99999999999999", 0, 100, 999},
        {PROP_MIN_FILE_KB_TEXT, "0", 0, 0, 3},
        {PROP_MIN_FILE_KB_TEXT, "5000", 0, 5000, 3},
        {PROP_MIN_FILE_KB_TEXT, "1000000", 0, 999999, 3},
        {PROP_MIN_FILE_KB_TEXT, "abc", 0, 0, 3},
        {PROP_MIN_FILE_KB_TEXT, "", 0, 0, 3},
        {PROP_MIN_FILE_KB_TEXT, " 64", 0, 64, 3},
        {PROP_MIN_FILES, nullptr, 0, 100, 1},
        {PROP_MIN_FILES, nullptr, 1000, 100, 999},
        {PROP_MIN_FILE_KB, nullptr, 1000000, 999999, 3},
        {PROP_MIN_FILE_KB, nullptr, 999999, 999999, 3},
    };
    for (const Case& c : cases) {
        ItemPtr<Folder> root = Make<Folder>();
        ItemPtr<Filetype> ft = AddFiletype(*root, "Text (.txt)", 0, 3, 100, 13);
        ItemResult r = c.text ? ft->SetText(c.id, c.text) : ft->SetValue(c.id, c.value);
        EXPECT_EQ(r, S_OK);
        EXPECT_EQ(Value(ft->Identity(), PROP_MIN_FILE_KB), c.kb) << c.id << " " << c.text;
        EXPECT_EQ(Value(ft->Identity(), PROP_MIN_FILES), c.files) << c.id << " " << c.text;
        root->Close();
    }

    // The edit text reports the previous number as text; the value change comes first.
    ItemPtr<Folder> root = Make<Folder>();
    ItemPtr<Filetype> ft = AddFiletype(*root, "Text (.txt)", 0, 3, 100, 13);
    ItemPtr<RecordingSink> sink = Make<RecordingSink>(RecordingSinkBase::kItemProperties);
    ItemPtr<IConnection> c = Subscribe(ft->Identity(), sink->Identity());
    ft->SetText(PROP_MIN_FILES_TEXT, "5000");
    ASSERT_EQ(sink->events.size(), 2u);
    EXPECT_EQ(sink->events[0].kind, "value");
    EXPECT_EQ(sink->events[0].id, PROP_MIN_FILES);
    EXPECT_EQ(sink->events[0].oldValue, 3u);
    EXPECT_EQ(sink->events[0].newValue, 999u);
    EXPECT_EQ(sink->events[1].kind, "text");
    EXPECT_EQ(sink->events[1].id, PROP_MIN_FILES_TEXT);
    EXPECT_EQ(sink->events[1].oldText, "3");
    // The same number again changes nothing.
    ft->SetText(PROP_MIN_FILES_TEXT, "999");
    EXPECT_EQ(sink->events.size(), 2u);
    c->Disconnect();
    root->Close();
}

TEST(Filetype, AddDefaultsAddsOnlyTheMissing) {
    ItemPtr<Folder> root = Make<Folder>();
    // An Audio filetype of the user's own values stays as it is.
    ItemPtr<Filetype> audio = AddFiletype(*root, "Audio (.mp3 .ogg)", 0, 7, 50, 0);
    EXPECT_EQ(AddDefaultFiletypes(*root), 9u);
    std::vector<std::string> names;
    for (CChildLink* l = root->FirstLink(); l; l = root->NextLink(l)) {
        std::string name;
        l->GetName(&name);
        names.push_back(name);
    }
    ASSERT_EQ(names.size(), kDefaultFiletypes.size());
    for (size_t i = 0; i < kDefaultFiletypes.size(); ++i) {
        EXPECT_EQ(names[i], LibraryName(kDefaultFiletypes[i].displayName));
    }
    EXPECT_EQ(Value(audio->Identity(), PROP_MIN_FILES), 7u);
    // The defaults' own values, e.g. the one without sharing.
    IObject* exe = nullptr;
    ASSERT_EQ(root->FindChild(LibraryName("Executable (.exe)"), &exe), S_OK);
    EXPECT_EQ(Text(exe, PROP_FILETYPE_RECORD),
              std::string("\xD0\x07\0\0\x0A\0\0\0\0\0\0\0", 12) + "Executable (.exe)");
    EXPECT_EQ(Value(exe, PROP_MARKED), 0u);
    exe->Release();
    IObject* video = nullptr;
    ASSERT_EQ(root->FindChild(LibraryName("Video (.asf .avi .mpg .mpeg)"), &video), S_OK);
    EXPECT_EQ(Value(video, PROP_MARKED), 1u);
    EXPECT_EQ(Value(video, COL_SHARE_VALUE), 13u);
    video->Release();
    // A detached filetype is still a member: not added again.
    audio->Link()->Detach();
    EXPECT_EQ(AddDefaultFiletypes(*root), 0u);
    EXPECT_EQ(root->MemberCount(), kDefaultFiletypes.size());
    root->Close();
}

TEST(Filetype, RenameAndRemovalAreAnnouncedAsFiletypeChanges) {
    ItemPtr<Folder> root = Make<Folder>();
    ItemPtr<Filetype> ft = AddFiletype(*root, "Text (.txt .rtf)");
    ItemPtr<RecordingSink> own = Make<RecordingSink>(RecordingSinkBase::kItemProperties);
    ItemPtr<RecordingSink> below = Make<RecordingSink>(RecordingSinkBase::kSubtree);
    ItemPtr<IConnection> c1 = Subscribe(ft->Identity(), own->Identity());
    ItemPtr<IConnection> c2 = Subscribe(root->Identity(), below->Identity());

    ASSERT_EQ(ft->SetText(COL_NAME, "Plain (.txt .rtf)"), S_OK);
    EXPECT_EQ(Text(ft->Identity(), PROP_NAME), LibraryName("Plain (.txt .rtf)"));
    IObject* found = nullptr;
    ASSERT_EQ(root->FindChild(LibraryName("Plain (.txt .rtf)"), &found), S_OK);
    EXPECT_EQ(found, ft->Identity());
    found->Release();
    for (const RecordingSinkBase* sink : {own.Get(), below.Get()}) {
        ASSERT_GE(sink->events.size(), 2u);
        // The filetype change first, then the name, with the same texts.
        EXPECT_EQ(sink->events[0].id, PROP_FILETYPE_CHANGED);
        EXPECT_EQ(sink->events[0].oldText, LibraryName("Text (.txt .rtf)"));
        EXPECT_EQ(sink->events[0].newText, LibraryName("Plain (.txt .rtf)"));
        EXPECT_EQ(sink->events[1].id, PROP_NAME);
        EXPECT_EQ(sink->events[1].oldText, LibraryName("Text (.txt .rtf)"));
        EXPECT_EQ(sink->events[1].newText, LibraryName("Plain (.txt .rtf)"));
    }
    // The same name again is no change.
    own->events.clear();
    ft->SetText(COL_NAME, "Plain (.txt .rtf)");
    EXPECT_TRUE(own->events.empty());

    // Removal: the filetype change to the empty name, then the membership.
    ft->Link()->Detach();
    ASSERT_EQ(own->events.size(), 2u);
    EXPECT_EQ(own->events[0].id, PROP_FILETYPE_CHANGED);
    EXPECT_EQ(own->events[0].oldText, LibraryName("Plain (.txt .rtf)"));
    EXPECT_EQ(own->events[0].newText, "");
    EXPECT_EQ(own->events[1].id, PROP_ATTACHED);
    EXPECT_EQ(own->events[1].newValue, 0u);
    c1->Disconnect();
    c2->Disconnect();
    root->Close();
}

TEST(Filetype, SetFlagsAnnouncesEachExtension) {
    ItemPtr<Folder> folder = Make<Folder>();
    folder->SetValueByKey("\x02_.mp3", 5);  // the folder's own setting for .mp3 only
    ItemPtr<FolderFiletype> ft = Make<FolderFiletype>();
    ItemPtr<RecordingSink> sink = Make<RecordingSink>(RecordingSinkBase::kItemProperties);
    ItemPtr<IConnection> c = Subscribe(ft->Identity(), sink->Identity());

    ASSERT_TRUE(ft->Configure(*folder, "Audio (.mp3 .ogg)", 3, 200, 13));
    EXPECT_EQ(Value(ft->Identity(), PROP_FLAGS), 13u);
    EXPECT_EQ(Text(ft->Identity(), COL_NAME),
              "\x02"
              "Audio (.mp3 .ogg)");
    EXPECT_EQ(Text(ft->Identity(), COL_NAME_PLAIN),
              "\x02"
              "Audio (.mp3 .ogg)");
    EXPECT_EQ(Text(ft->Identity(), PROP_FILETYPE_RECORD),
              std::string("\xC8\0\0\0\x03\0\0\0\x0D\0\0\0", 12) + "Audio (.mp3 .ogg)");
    EXPECT_EQ(Value(ft->Identity(), PROP_ORDER), kOrderFolderFiletype);
    // Attaching decides with 9, then the configured share bit is added.
    EXPECT_EQ(KeyedCalls(*sink),
              (std::vector<std::string>{".mp3 0->9", ".ogg 0->9", ".mp3 9->13", ".ogg 9->13"}));
    sink->events.clear();
    ft->SetFlags(9);  // "Share Filetype" off
    EXPECT_EQ(KeyedCalls(*sink), (std::vector<std::string>{".mp3 13->9", ".ogg 13->9"}));
    sink->events.clear();
    // Not deciding: each extension gets the folder's setting (none for .ogg).
    ft->SetFlags(0);
    EXPECT_EQ(KeyedCalls(*sink), (std::vector<std::string>{".mp3 9->5", ".ogg 9->0"}));
    sink->events.clear();
    ft->SetFlags(0);  // compared with the previous flags, not with the previous settings
    EXPECT_EQ(KeyedCalls(*sink), (std::vector<std::string>{".mp3 0->5"}));
    sink->events.clear();
    // Setting PROP_FLAGS runs the same.
    EXPECT_EQ(ft->SetValue(PROP_FLAGS, 13), S_OK);
    EXPECT_EQ(KeyedCalls(*sink), (std::vector<std::string>{".mp3 0->13", ".ogg 0->13"}));
    sink->events.clear();
    // Leaving the folder: the folder decides again.
    ft->Link()->Detach();
    EXPECT_EQ(KeyedCalls(*sink), (std::vector<std::string>{".mp3 13->5", ".ogg 13->0"}));
    EXPECT_EQ(Value(ft->Identity(), PROP_FLAGS), 0u);
    c->Disconnect();
    folder->Close();
}

TEST(Filetype, SerialsCountEveryFolderFiletypeMade) {
    ItemPtr<FolderFiletype> a = Make<FolderFiletype>();
    ItemPtr<FolderFiletype> b = Make<FolderFiletype>();
    EXPECT_EQ(Value(b->Identity(), PROP_ORDER_LAST), Value(a->Identity(), PROP_ORDER_LAST) + 1);
}

// The library filetypes in a root and their copies in shared folders and a sub-folder, each
// folder with a walk that only counts.
struct FiletypeTree {
    FiletypeTree() {
        text = AddFiletype(*root, "Text (.txt .rtf)");
        AddFiletype(*root, "Audio (.mp3 .ogg)");
        for (int i = 0; i < 2; ++i) {
            ItemPtr<SharedFolder> f = Make<SharedFolder>();
            f->SetScan(std::make_unique<foldertest::CountingScan>(&scans[i]));
            EXPECT_TRUE(f->Configure(root.Get(), "/data/" + std::to_string(i), "F", 1, {}));
            folders.push_back(f);
        }
        sub = Make<SubFolder>();
        sub->SetScan(std::make_unique<foldertest::CountingScan>(&scans[2]));
        folders[0]->AddChild(sub->Node(), 0);
        sub->SetText(PROP_NAME, "Sub");
        sub->Link()->Attach();
        for (CChildCollection* c : {static_cast<CChildCollection*>(folders[0].Get()),
                                    static_cast<CChildCollection*>(folders[1].Get()),
                                    static_cast<CChildCollection*>(sub.Get())}) {
            texts.push_back(AddFolderFiletype(*c, "Text (.txt .rtf)", 8, 5, 13));
            audios.push_back(AddFolderFiletype(*c, "Audio (.mp3 .ogg)", 1, 0, 13));
        }
    }
    ~FiletypeTree() { root->Close(); }
    std::vector<int> Rescans() const {
        return {scans[0].rescans, scans[1].rescans, scans[2].rescans};
    }

    foldertest::ScanCounts scans[3];
    ItemPtr<foldertest::FakeRoot> root = Make<foldertest::FakeRoot>();
    ItemPtr<Filetype> text;
    std::vector<ItemPtr<SharedFolder>> folders;
    ItemPtr<SubFolder> sub;
    std::vector<ItemPtr<FolderFiletype>> texts, audios;  // per folder: two shared, the sub
};

TEST(Filetype, FolderFiletypeFollowsTheLibraryFiletypeOfItsName) {
    FiletypeTree t;
    CSharedFolder& folder = *t.folders[1];
    FolderFiletype& text = *t.texts[1];
    IParentEvents* events = QueryPtr<IParentEvents>(text.Node()).Get();
    ASSERT_NE(events, nullptr);

    // Other ids are not the filetype's business; other names leave it alone.
    EXPECT_EQ(events->OnParentTextChanged(PROP_NAME, LibraryName("Text (.txt .rtf)"), "x"),
              E_NOTIMPL);
    EXPECT_EQ(events->OnParentTextChanged(PROP_FILETYPE_LIST, LibraryName("Text (.txt)"),
                                          LibraryName("Other (.txt)")),
              S_OK);
    EXPECT_EQ(Text(text.Identity(), PROP_NAME), FolderName("Text (.txt .rtf)"));

    folder.BroadcastText(PROP_FILETYPE_LIST, LibraryName("Text (.txt .rtf)"),
                         LibraryName("Plain (.txt .rtf)"));
    EXPECT_EQ(Text(text.Identity(), PROP_NAME), FolderName("Plain (.txt .rtf)"));
    EXPECT_EQ(Text(t.audios[1]->Identity(), PROP_NAME), FolderName("Audio (.mp3 .ogg)"));
    EXPECT_NE(folder.FindLink(FolderName("Plain (.txt .rtf)")), nullptr);
    EXPECT_EQ(folder.FindLink(FolderName("Text (.txt .rtf)")), nullptr);

    ItemPtr<RecordingSink> members = Make<RecordingSink>(RecordingSinkBase::kMembers);
    ItemPtr<IConnection> c = Subscribe(folder.Identity(), members->Identity());
    folder.BroadcastText(PROP_FILETYPE_LIST, LibraryName("Plain (.txt .rtf)"), "");
    EXPECT_EQ(Value(text.Identity(), PROP_ATTACHED), 0u);
    EXPECT_EQ(Value(text.Identity(), PROP_FLAGS), 0u);
    EXPECT_EQ(Value(t.audios[1]->Identity(), PROP_ATTACHED), 1u);
    ASSERT_EQ(members->events.size(), 1u);
    EXPECT_EQ(members->events[0].kind, "detached");
    c->Disconnect();

    // A folder filetype that only its folder keeps goes away inside the broadcast that
    // removes it; the broadcast goes on to the members after it.
    CFolderFiletype::AddTo(folder, "Old (.old)", 3, 100, 9);
    ItemPtr<FolderFiletype> after = AddFolderFiletype(folder, "Old (.old)", 3, 100, 9);
    const size_t members0 = folder.MemberCount();
    folder.BroadcastText(PROP_FILETYPE_LIST, LibraryName("Old (.old)"), "");
    EXPECT_EQ(folder.MemberCount(), members0 - 1);
    EXPECT_EQ(Value(after->Identity(), PROP_ATTACHED), 0u);
}

TEST(Filetype, RenamingALibraryFiletypeReachesEveryFolder) {
    FiletypeTree t;
    const std::vector<int> before = t.Rescans();
    std::vector<int> once = before;
    for (int& n : once) ++n;

    ASSERT_EQ(t.text->SetText(COL_NAME, "Documents (.txt .rtf)"), S_OK);
    EXPECT_EQ(t.Rescans(), once);  // every folder once, the sub-folder too
    for (size_t i = 0; i < t.texts.size(); ++i) {
        EXPECT_EQ(Text(t.texts[i]->Identity(), PROP_NAME), FolderName("Documents (.txt .rtf)"))
            << i;
        EXPECT_EQ(Value(t.texts[i]->Identity(), PROP_ATTACHED), 1u) << i;
        EXPECT_EQ(Text(t.audios[i]->Identity(), PROP_NAME), FolderName("Audio (.mp3 .ogg)"));
    }

    // "Remove": the folder filetypes leave; their folders rescan for the list change and
    // again for the extensions whose setting the folder filetype no longer decides.
    t.text->Link()->Detach();
    for (size_t i = 0; i < before.size(); ++i) EXPECT_GT(t.Rescans()[i], before[i] + 1) << i;
    for (size_t i = 0; i < t.texts.size(); ++i) {
        EXPECT_EQ(Value(t.texts[i]->Identity(), PROP_ATTACHED), 0u) << i;
        EXPECT_EQ(Value(t.audios[i]->Identity(), PROP_ATTACHED), 1u) << i;
    }
}

TEST(Filetype, ShareChangesReachTheFolderFilesAndOnlyTheScanCounts) {
    FiletypeTree t;
    CSharedFolder& folder = *t.folders[0];
    ItemPtr<foldertest::RecordingMember> song = Make<foldertest::RecordingMember>();
    folder.AddChild(song->Node(), 0);
    song->SetText(PROP_NAME, "a.mp3");
    song->Link()->Attach();
    ItemPtr<File> clip = Make<File>();
    ASSERT_TRUE(clip->AddFromScan(&folder, "b.mp3", 5000, 0));
    FolderFiletype& audio = *t.audios[0];

    // "Share Filetype" off and on again: each extension's new setting reaches the files.
    audio.SetFlags(audio.Flags() & ~kFlagShared);
    audio.SetFlags(audio.Flags() | kFlagShared);
    EXPECT_EQ(song->parentEvents,
              (std::vector<std::string>{"mp3 13->9", "ogg 13->9", "mp3 9->13", "ogg 9->13"}));
    // The file's share box back to the folder's setting asks the folder filetype too.
    const Rect cell{0, 0, 16, 16};
    for (int i = 0; i < 3; ++i) clip->OnShareCellClick({8, 8}, cell);
    EXPECT_EQ(clip->ValueOr(PROP_FLAGS, 0), kFlagShared);

    // The filetype wants one file of any size. Attaching, the share changes and the click
    // looked it up without a file: nothing counted. A lookup for a file of the scan does.
    EXPECT_EQ(Value(audio.Identity(), PROP_FILETYPE_MET), 0u);
    uint32_t size = 5000;
    EXPECT_EQ(folder.GetValueByKey("\x02_.mp3", &size), S_OK);
    EXPECT_EQ(size, 13u);
    EXPECT_EQ(Value(audio.Identity(), PROP_FILETYPE_MET), 1u);
}

TEST(Filetype, ARefusedFiletypeIsNotKept) {
    // A container that takes no members; the sanitizer's leak check sees what is left.
    struct Refusing : IContainer {
        int32_t AddRef() override { return 1; }
        int32_t Release() override { return 1; }
        ItemResult QueryInterface(const InterfaceId&, void** out) override {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        ItemResult AddChild(IChildNode*, uint32_t) override { return E_FAIL; }
    } refusing;
    EXPECT_EQ(CFiletype::AddTo(refusing, "Audio (.mp3)", 1, 3, 200, 13), nullptr);
    EXPECT_EQ(CFolderFiletype::AddTo(refusing, "Audio (.mp3)", 3, 200, 13), nullptr);
}
