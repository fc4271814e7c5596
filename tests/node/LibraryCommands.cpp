/*
 * Turns text commands into calls on the core's library tree, so that a test can build, inspect and
 * change it from outside. Register ties the command names to handlers, which fetch the core afresh
 * through m_core, find their item by path with Lookup and work on one of its interfaces or on the
 * concrete CLibrary. Answers go out through the shell's Print, while the returned string is empty
 * on success and otherwise gives the reason. AddFile and Bulk share MakeFile. Scan needs
 * SetLoopStep to have been called first, because it turns the loop while it waits.
 */
#include "node/LibraryCommands.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/ContentHash.h"
#include "core/HeapObject.h"
#include "core/ItemPath.h"
#include "core/ItemPtr.h"
#include "core/LibraryIds.h"
#include "core/PropertyIds.h"
#include "core/Services.h"
#include "library/FiletypeListPart.h"
#include "library/FindFileWorker.h"
#include "library/Library.h"
#include "library/LibraryFile.h"
#include "library/LibraryFolderNode.h"
#include "library/LibraryFolderRequest.h"
#include "library/MediaInfoWorker.h"

namespace node {

namespace {

// Ids are read as hexadecimal without a prefix, so "10" means id 16. On a refused text id keeps
// its old value.
bool ParseId(const std::string& text, uint32_t& id) {
    uint64_t v = 0;
    if (!ParseUnsigned(text, 16, UINT32_MAX, v)) return false;
    id = static_cast<uint32_t>(v);
    return true;
}

// Decimal, or hexadecimal after 0x.
bool ParseValue(const std::string& text, uint64_t max, uint64_t& out) {
    // The prefix counts only when something follows it: "0x10" gives 16, "10" gives 10, and a bare
    // "0x" goes to the decimal parser. The limit max holds for both forms.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return ParseUnsigned(text.substr(2), 16, max, out);
    return ParseUnsigned(text, 10, max, out);
}

// Eight digits and the terminator are the longest result, which fits the 12 bytes.
std::string Hex(uint32_t v) {
    char text[12];
    std::snprintf(text, sizeof text, "%x", v);
    return text;
}

// The cast prints a negative result as its bit pattern, so -1 reads "result 0xffffffff".
std::string ResultText(ItemResult r) {
    char text[24];
    std::snprintf(text, sizeof text, "result 0x%08x", static_cast<uint32_t>(r));
    return text;
}

// Fields of the rest of a line, at tabs or blanks.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of(" \t", at);
        if (end == std::string::npos) end = text.size();
        // Two separators in a row leave end equal to at, and that empty piece is dropped: "12  34"
        // gives two words, not three.
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// A failed read gives an empty name, whatever the call may have left in the string.
std::string Name(IItemProperties* props) {
    std::string name;
    if (props->GetText(PROP_NAME, &name) < 0) name.clear();
    return name;
}

}  // namespace

// Climbs from the item through its parents and puts each name in front of the path built so far:
// "song.mp3", then "Music\song.mp3", then "Library\Music\song.mp3". The climb ends at the object
// that has no parent, and that object's name is not part of the path.
std::string ItemPathOf(IObject* item) {
    std::string path;
    ItemPtr<IObject> current = ItemPtr<IObject>::Share(item);
    while (current) {
        ItemPtr<IChild> child = QueryPtr<IChild>(current.Get());
        ItemPtr<IObject> parent;
        if (!child || child->GetParent(parent.Out()) < 0) break;  // the core: no name
        ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(current.Get());
        const std::string name = props ? Name(props.Get()) : std::string();
        path = path.empty() ? name : name + "\\" + path;
        // Moving hands over the reference to the parent, so the object examined in the next turn
        // stays held.
        current = std::move(parent);
    }
    return path;
}

// The core is kept as a function, not as a pointer, so that a command run after the core has gone
// gets null instead of a stale address.
CLibraryCommands::CLibraryCommands(CNodeShell& shell, std::function<IObject*()> core)
    : m_shell(shell), m_core(std::move(core)) {}

// The number is the count of arguments a command takes. The handlers index args without checking
// its size, so a handler that reads a further argument needs a higher number here. The lambdas
// capture this, so the object must outlive the shell's use of them.
void CLibraryCommands::Register() {
    m_shell.Add("lib", "share", 3, [this](const auto& a) { return Share(a); });
    m_shell.Add("lib", "file", 3, [this](const auto& a) { return AddFile(a); });
    m_shell.Add("lib", "bulk", 3, [this](const auto& a) { return Bulk(a); });
    m_shell.Add("lib", "get", 2, [this](const auto& a) { return Get(a); });
    m_shell.Add("lib", "set", 3, [this](const auto& a) { return Set(a); });
    m_shell.Add("lib", "text", 2, [this](const auto& a) { return Text(a); });
    m_shell.Add("lib", "find", 1, [this](const auto& a) { return Find(a); });
    m_shell.Add("lib", "status", 0, [this](const auto&) { return Status(); });
    m_shell.Add("lib", "save", 0, [this](const auto&) { return Save(); });
    m_shell.Add("lib", "tree", 0, [this](const auto&) { return Tree(); });
    m_shell.Add("lib", "scan", 0, [this](const auto&) { return Scan(); });
    m_shell.Add("lib", "rescan", 1, [this](const auto& a) { return Rescan(a); });
    m_shell.Add("lib", "command", 3, [this](const auto& a) { return Command(a); });
}

namespace {

// The object at an item path from the core, with a reference; empty when there is none.
ItemPtr<IObject> Lookup(IObject* core, const std::string& path) {
    ItemPtr<IObject> found;
    // A missing core and an unknown path give the same empty result, so callers need a single
    // test.
    if (!core || !FindItemByPath(path, core, found.Out())) return nullptr;
    return found;
}

// The library's root object, concrete: the node reads its member list.
CLibrary* LibraryRoot(IObject* library) {
    // Gives null for a null pointer as well as for an object of another class. The result carries
    // no reference of its own.
    return dynamic_cast<CLibrary*>(library);
}

}  // namespace

std::string CLibraryCommands::Share(const std::vector<std::string>& args) {
    uint64_t flags = 0;
    if (!ParseUnsigned(args[0], 16, UINT32_MAX, flags)) return "bad flags";
    ItemPtr<IObject> library = Lookup(m_core(), "Library");
    CLibrary* root = LibraryRoot(library.Get());
    if (!root) return "no library";
    // The records of the included library filetypes, in the root's member order.
    std::vector<std::string> records;
    // Filetype entries are members of the root beside the shared folders, so they are picked out
    // by name. One is used only if its include value reads as nonzero and its record can be read.
    root->ForEachMember([&](CChildLink& link) {
        ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(link.GetObject());
        if (!props) return true;
        const std::string name = Name(props.Get());
        uint32_t included = 0;
        std::string record;
        if (CFiletypeListPart::IsLibraryFiletypeName(name) &&
            props->GetValue(COL_INCLUDE_VALUE, &included) >= 0 && included != 0 &&
            props->GetText(PROP_FILETYPE_RECORD, &record) >= 0) {
            records.push_back(record);
        }
        return true;
    });
    // Remembers the last member before the request, because SetText reports only a result and not
    // the folder it made. With no members this stays null.
    const CChildLink* lastBefore = nullptr;
    for (CChildLink* l = root->FirstLink(); l; l = root->NextLink(l)) lastBefore = l;
    const std::string request =
        BuildLibraryFolderRequest(static_cast<uint32_t>(flags), args[1], args[2], records);
    const ItemResult r = root->SetText(PROP_ADD_SHARED_FOLDER, request);
    if (r < 0) return ResultText(r);
    CChildLink* added = nullptr;
    for (CChildLink* l = root->FirstLink(); l; l = root->NextLink(l)) added = l;
    // The new folder is expected at the end of the member list. If the last member is still the
    // one from before, or is not attached, the request added nothing usable even though SetText
    // succeeded.
    if (!added || added == lastBefore || !added->IsAttached()) return "not added";
    m_shell.Print({"folder", ItemPathOf(added->GetObject())});
    return "";
}

std::string CLibraryCommands::MakeFile(IObject* container, const std::string& name, uint64_t size,
                                       uint64_t fullSize) {
    ItemPtr<IContainer> folder = QueryPtr<IContainer>(container);
    if (!folder) return "not a folder";
    auto* file = new CHeapObject<CLibraryFile>();
    // Keeps a reference to the new file until the function returns, so it stays valid through the
    // calls below whether or not it joins the folder.
    ItemPtr<IObject> hold = ItemPtr<IObject>::Share(file->Identity());
    // Known before it joins, so the media-information worker is not asked for it.
    file->SetValue(PROP_FULL_SIZE_LO, static_cast<uint32_t>(fullSize));
    // A 64-bit size is stored as two 32-bit properties: 4294967301 becomes low 5 and high 1.
    file->SetValue(PROP_FULL_SIZE_HI, static_cast<uint32_t>(fullSize >> 32));
    file->SetValue(PROP_MEDIA_STATE, 1);
    if (!file->AddFromScan(folder.Get(), name, static_cast<uint32_t>(size),
                           static_cast<uint32_t>(size >> 32))) {
        return "not added";
    }
    return "";
}

// SIZE and the optional FULLSIZE arrive together in the last argument and are split here. "100
// 250" makes a file of size 100 with full size 250.
std::string CLibraryCommands::AddFile(const std::vector<std::string>& args) {
    const std::vector<std::string> sizes = Words(args[2]);
    uint64_t size = 0;
    uint64_t fullSize = 0;
    if (sizes.empty() || sizes.size() > 2 || !ParseValue(sizes[0], UINT64_MAX, size))
        return "bad size";
    // Without a second number the file counts as complete: "100" gives 100 for both sizes.
    fullSize = size;
    if (sizes.size() == 2 && !ParseValue(sizes[1], UINT64_MAX, fullSize)) return "bad size";
    ItemPtr<IObject> container = Lookup(m_core(), args[0]);
    if (!container) return "no item";
    std::string reason = MakeFile(container.Get(), args[1], size, fullSize);
    if (!reason.empty()) return reason;
    // The answer joins the path as it was typed with the name; it is not read back from the tree.
    m_shell.Print({"file", args[0] + "\\" + args[1]});
    return "";
}

std::string CLibraryCommands::Bulk(const std::vector<std::string>& args) {
    uint64_t count = 0;
    uint64_t size = 0;
    // The limit keeps the highest index at 999999, so the names stay at six digits and sort in the
    // order they were made.
    if (!ParseValue(args[1], 1'000'000, count)) return "bad count";
    if (!ParseValue(args[2], UINT64_MAX, size)) return "bad size";
    ItemPtr<IObject> container = Lookup(m_core(), args[0]);
    if (!container) return "no item";
    for (uint64_t i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%06u", static_cast<unsigned>(i));
        std::string reason = MakeFile(container.Get(), name, size, size);
        // Stops at the first failure. The files added before it stay in the folder.
        if (!reason.empty()) return reason;
    }
    return "";
}

std::string CLibraryCommands::Get(const std::vector<std::string>& args) {
    uint32_t id = 0;
    if (!ParseId(args[1], id)) return "bad id";
    // props holds its own reference, since the one returned by Lookup ends with this statement.
    // "no item" also covers an object without a property interface.
    ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(Lookup(m_core(), args[0]).Get());
    if (!props) return "no item";
    uint32_t value = 0;
    const ItemResult r = props->GetValue(id, &value);
    if (r < 0) return ResultText(r);
    // The id is written anew from its number, so a request for "004a" is answered with "4a".
    m_shell.Print({"value", args[0], Hex(id), std::to_string(value)});
    return "";
}

std::string CLibraryCommands::Set(const std::vector<std::string>& args) {
    uint32_t id = 0;
    uint64_t value = 0;
    if (!ParseId(args[1], id)) return "bad id";
    // Unlike the id, the value is decimal unless it starts with 0x: "10" as id and "10" as value
    // write 10 to property 16.
    if (!ParseValue(args[2], UINT32_MAX, value)) return "bad value";
    ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(Lookup(m_core(), args[0]).Get());
    if (!props) return "no item";
    const ItemResult r = props->SetValue(id, static_cast<uint32_t>(value));
    return r < 0 ? ResultText(r) : "";
}

std::string CLibraryCommands::Text(const std::vector<std::string>& args) {
    uint32_t id = 0;
    if (!ParseId(args[1], id)) return "bad id";
    ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(Lookup(m_core(), args[0]).Get());
    if (!props) return "no item";
    std::string text;
    const ItemResult r = props->GetText(id, &text);
    if (r < 0) return ResultText(r);
    m_shell.Print({"value", args[0], Hex(id), text});
    return "";
}

std::string CLibraryCommands::Find(const std::vector<std::string>& args) {
    ItemPtr<IPathLookup> lookup = QueryPtr<IPathLookup>(Lookup(m_core(), "Library").Get());
    if (!lookup) return "no library";
    ItemPtr<IObject> found;
    // A path that is not in the library is a normal answer and no error: it prints "found none"
    // and the command succeeds.
    if (lookup->FindByPath(args[0], found.Out()) < 0 || !found) {
        m_shell.Print({"found", "none"});
    } else {
        m_shell.Print({"found", ItemPathOf(found.Get())});
    }
    return "";
}

std::string CLibraryCommands::Status() {
    ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(Lookup(m_core(), "Library").Get());
    if (!props) return "no library";
    std::string line;
    const ItemResult r = props->GetText(PROP_STATUS_TEXT, &line);
    if (r < 0) return ResultText(r);
    m_shell.Print({"lib", line});
    return "";
}

std::string CLibraryCommands::Save() {
    CLibrary* root = LibraryRoot(Lookup(m_core(), "Library").Get());
    if (!root) return "no library";
    if (!root->SaveFile()) return "save failed";
    m_shell.Print({"saved"});
    return "";
}

namespace {

// The lines of the attached folders and files below container, depth first.
void TreeLines(CChildCollection& container, const std::string& path,
               std::vector<std::vector<std::string>>& lines) {
    container.ForEachMember([&](CChildLink& link) {
        // A folder that is not attached is left out together with everything below it.
        if (!link.IsAttached()) return true;
        IObject* member = link.GetObject();
        ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(member);
        if (!props) return true;
        const std::string itemPath = path + "\\" + Name(props.Get());
        // The concrete class decides the kind of line. Members that are neither folder nor file,
        // such as the root's filetype entries, get none.
        if (auto* folder = dynamic_cast<CLibraryFolderNode*>(props.Get())) {
            const std::string bytes =
                std::to_string(ReadValue64(props.Get(), PROP_SUM_BYTES_LO, PROP_SUM_BYTES_HI));
            // Any nonzero property value becomes a single bit, so a disabled folder with the
            // folder flag set shows 3.
            const uint32_t flags = (ReadValue(props.Get(), PROP_DISABLED) ? 1 : 0) |
                                   (ReadValue(props.Get(), PROP_FOLDER_FLAG) ? 2 : 0);
            // The fixed "none" and "0" stand where a file has its hash and media state, so both
            // kinds of line have seven fields. The line is added before the recursion, which puts
            // a folder ahead of its contents.
            lines.push_back({"folder", itemPath, bytes, bytes, "none", "0", std::to_string(flags)});
            TreeLines(*folder, itemPath, lines);
        } else if (dynamic_cast<CLibraryFile*>(props.Get())) {
            ContentHash hash{};
            bool hashed = false;
            // The four hash words are read from consecutive property ids. Four zero words count as
            // no hash; one nonzero word is enough to show all four.
            for (int k = 0; k < 4; ++k) {
                const uint32_t word = ReadValue(props.Get(), PROP_HASH0 + k);
                hash.SetWord(k, word);
                hashed = hashed || word != 0;
            }
            lines.push_back(
                {"file", itemPath,
                 std::to_string(ReadValue64(props.Get(), PROP_SIZE_LO, PROP_SIZE_HI)),
                 std::to_string(ReadValue64(props.Get(), PROP_FULL_SIZE_LO, PROP_FULL_SIZE_HI)),
                 hashed ? hash.WordsText(',') : "none",
                 std::to_string(ReadValue(props.Get(), PROP_MEDIA_STATE)),
                 std::to_string(ReadValue(props.Get(), PROP_FLAGS))});
        }
        return true;
    });
}

}  // namespace

std::string CLibraryCommands::Tree() {
    CLibrary* root = LibraryRoot(Lookup(m_core(), "Library").Get());
    if (!root) return "no library";
    // The lines are collected first, so nothing is printed while the member walk is still running.
    std::vector<std::vector<std::string>> lines;
    TreeLines(*root, "Library", lines);
    for (const auto& line : lines) m_shell.Print(line);
    return "";
}

std::string CLibraryCommands::Scan() {
    // Held in a local for the whole wait, because root is used after each turn of the loop and
    // carries no reference.
    ItemPtr<IObject> library = Lookup(m_core(), "Library");
    CLibrary* root = LibraryRoot(library.Get());
    if (!root) return "no library";
    if (!m_loopStep) return "no loop";
    CFindFileWorker* walks = services().findFileWorker;
    CMediaInfoWorker* reads = services().mediaInfoWorker;
    if (!walks || !reads) return "no workers";
    // All four conditions must hold at the same moment: no folder queued, none being walked, and
    // both workers idle. Testing the workers alone would miss a folder still waiting for its walk.
    auto done = [&] {
        return root->ValueOr(PROP_SUM_SCAN_QUEUED, 0) == 0 &&
               root->ValueOr(PROP_SUM_SCAN_ACTIVE, 0) == 0 && walks->IsIdle() && reads->IsIdle();
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kScanTimeoutSec);
    // If nothing is pending the loop is not turned at all. The deadline is tested between turns,
    // so a single long turn can overrun it.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return "timeout";
        m_loopStep();
    }
    m_shell.Print({"scanned"});
    return "";
}

// Returns once the request property is set; "lib scan" is the command that waits for walks to
// finish.
std::string CLibraryCommands::Rescan(const std::vector<std::string>& args) {
    ItemPtr<IItemProperties> folder = QueryPtr<IItemProperties>(Lookup(m_core(), args[0]).Get());
    if (!folder) return "no item";
    const ItemResult r = folder->SetValue(PROP_RESCAN_REQUEST, 1);
    return r < 0 ? ResultText(r) : "";
}

std::string CLibraryCommands::Command(const std::vector<std::string>& args) {
    uint64_t id = 0;
    uint64_t flags = 0;
    // The command id is decimal, unlike the property ids of the other commands, while the flags
    // are hexadecimal: "10" is 10 here and 16 below.
    if (!ParseUnsigned(args[1], 10, UINT32_MAX, id)) return "bad id";
    if (!ParseUnsigned(args[2], 16, UINT32_MAX, flags)) return "bad flags";
    ItemPtr<IItemCommand> item = QueryPtr<IItemCommand>(Lookup(m_core(), args[0]).Get());
    if (!item) return "no item";
    // Execute takes the flags before the id, the reverse of their order on the command line.
    const ItemResult r =
        item->Execute(nullptr, static_cast<uint32_t>(flags), static_cast<uint32_t>(id));
    return r < 0 ? ResultText(r) : "";
}

}  // namespace node
