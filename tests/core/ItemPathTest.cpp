#include <gtest/gtest.h>

#include <string>

#include "core/ItemPath.h"
#include "support/ItemFixtures.h"

using namespace itemtest;

namespace {

// Library\Music\Live\song.mp3, with "Musical" beside "Music" and a plain item "x" that has no
// members.
struct Tree {
    ItemPtr<Folder> top = Make<Folder>("top");
    ItemPtr<Folder> library = Make<Folder>("library");
    ItemPtr<Folder> music = Make<Folder>("music");
    ItemPtr<Folder> musical = Make<Folder>("musical");
    ItemPtr<Folder> live = Make<Folder>("live");
    ItemPtr<Item> song = Make<Item>("song");
    ItemPtr<Item> x = Make<Item>("x");

    Tree() {
        Add(*top, *library, "Library");
        Add(*library, *music, "Music");
        Add(*library, *musical, "Musical");
        Add(*library, *x, "x");
        Add(*music, *live, "Live");
        Add(*live, *song, "song.mp3");
    }
    // Members and containers hold each other while attached.
    ~Tree() { top->Close(); }
    template <class M>
    static void Add(FolderBase& container, M& member, const char* name) {
        AddAttached(container, member);
        member.SetText(PROP_NAME, name);
    }
};

// The label of the object found at path, "" when none.
std::string Found(IObject* start, const std::string& path, char separator = '\\') {
    IObject* out = reinterpret_cast<IObject*>(&out);  // must stay untouched on failure
    IObject* const untouched = out;
    if (!FindItemByPath(path, start, &out, separator)) {
        EXPECT_EQ(out, untouched) << path;
        return "";
    }
    ItemPtr<IObject> held = ItemPtr<IObject>::Adopt(out);
    return static_cast<ItemBase*>(static_cast<IChild*>(out))->Label();
}

}  // namespace

TEST(ItemPath, WalksComponentsByExactName) {
    Tree t;
    IObject* top = t.top->Identity();
    struct Case {
        const char* path;
        char separator;
        const char* found;
    } cases[] = {
        {"Library", '\\', "library"},
        {"Library\\Music", '\\', "music"},
        {"Library\\Music\\Live\\song.mp3", '\\', "song"},
        {"Library\\Musical", '\\', "musical"},
        {"Library/Music/Live", '/', "live"},
        // The other separator is part of a name.
        {"Library/Music", '\\', ""},
        {"Library\\Music\\Live", '/', ""},
        // Exact names only: letter case and prefixes do not match.
        {"library\\music", '\\', ""},
        {"Library\\Musi", '\\', ""},
        {"Library\\Music\\Missing", '\\', ""},
        // A trailing separator asks for an empty name below.
        {"Library\\Music\\", '\\', ""},
        // Past an object without members.
        {"Library\\x\\y", '\\', ""},
        {"", '\\', ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Found(top, c.path, c.separator), c.found) << c.path;
}

TEST(ItemPath, HandsOutOneReferenceAndKeepsCountsBalanced) {
    Tree t;
    const int32_t before = t.song->RefCount();
    const int32_t musicBefore = t.music->RefCount();
    IObject* out = nullptr;
    ASSERT_TRUE(FindItemByPath("Library\\Music\\Live\\song.mp3", t.top->Identity(), &out));
    EXPECT_EQ(t.song->RefCount(), before + 1);
    out->Release();
    EXPECT_EQ(t.song->RefCount(), before);
    EXPECT_EQ(t.music->RefCount(), musicBefore);  // nothing held on the way
    EXPECT_FALSE(FindItemByPath("Library", nullptr, &out));
}
