/*
 * Brings a folder's members into line with its directory, one delivered entry at a time. Rescan
 * opens a new generation and starts the worker; OnFindResult passes each usable entry to
 * HandleEntry, which stamps the matching or new member with that generation, and then asks the
 * worker to continue. A null entry leads to EndOfWalk, which detaches the members that bear
 * another stamp. Detached members stay referenced in m_kept, so that a later walk can find them by
 * name and attach them again with their data. A folder still marked removed at the end hands its
 * sub-folders to its container and leaves.
 */
#include "library/FolderScanner.h"

#include <algorithm>
#include <unordered_set>

#include "core/ChildLink.h"
#include "core/HeapObject.h"
#include "core/IncompleteName.h"
#include "core/LibraryIds.h"
#include "core/PropertyIds.h"
#include "core/Services.h"
#include "library/LibraryFile.h"
#include "library/LibraryFolderNode.h"
#include "library/LibrarySubFolder.h"
#include "library/LibraryText.h"

namespace {

constexpr char kAside = '\x01';
// Lookups here use the plain name and the name behind one 0x01, so a member moved under this
// prefix is no longer matched by the scan.
constexpr std::string_view kOlderAside = "\x01\x01\x01";
// A 4 GiB file or larger is offered to the filetype rules with this size.
constexpr uint32_t kLargeSizeForRules = 0x7fffffff;
// Include sub-folders, unconfirmed.
constexpr uint32_t kHandOverFlags = 0x81;

// The result is null for a member without properties, so callers test it unless Lookup has already
// done so.
ItemPtr<IItemProperties> PropsOf(CChildLink* link) {
    return QueryPtr<IItemProperties>(link ? link->GetObject() : nullptr);
}

// Low byte first: 0x81 becomes the bytes 81 00 00 00. The zero bytes are part of the string, so
// its length has to travel with it.
void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

}  // namespace

std::unique_ptr<ILibraryFolderScan> MakeFolderScan(CLibraryFolderNode& folder) {
    CFindFileWorker* worker = services().findFileWorker;
    if (!worker) return nullptr;
    return std::make_unique<CFolderScanner>(folder, worker);
}

CFolderScanner::CFolderScanner(CLibraryFolderNode& folder, CFindFileWorker* worker)
    : m_folder(folder), m_worker(worker) {}

CFolderScanner::~CFolderScanner() = default;

bool CFolderScanner::IsMemberName(std::string_view name) {
    // none_of is true for an empty range, so the empty name needs its own test.
    return !name.empty() && std::none_of(name.begin(), name.end(), CLibraryFolderNode::IsNameBreak);
}

void CFolderScanner::Rescan() {
    // The new number makes every earlier stamp stale. This is why a walk under way has to start
    // over: the entries it has already passed would keep the old number and be detached at its
    // end.
    ++m_generation;
    if (!m_worker) return;
    if (!m_worker->Start(this)) {
        // Still queued or at the thread: the walk starts over.
        m_worker->Cancel(this);
        m_worker->Start(this);
    }
}

void CFolderScanner::Cancel() {
    if (m_worker) m_worker->Cancel(this);
    // The folder is leaving or emptied itself: what was kept for a return goes.
    std::vector<ItemPtr<IObject>> kept;
    // Swapping first means that m_kept is already empty while the members are being released at
    // the end of the call.
    kept.swap(m_kept);
}

bool CFolderScanner::GetPattern(std::string* folder) {
    return m_folder.GetText(PROP_PATH, folder) >= 0;
}

void CFolderScanner::OnFindResult(const FindEntry* entry) {
    // Handling an entry or ending the walk can detach the folder, so it is held until the call
    // returns.
    CSelfHold<CMembershipPart> hold(m_folder);
    if (!entry) {
        EndOfWalk();
        return;
    }
    if (m_folder.ValueOr(PROP_DISABLED, 0) != 0) return;  // the walk stops here
    m_folder.SetValue(PROP_SCAN_ACTIVE, 1);
    m_folder.SetValue(PROP_SCAN_QUEUED, 0);
    // An unusable name is only skipped; the walk still continues below.
    if (IsMemberName(entry->name)) HandleEntry(*entry);
    // Handling may have disabled or detached the folder, which cancelled the walk.
    if (m_worker && m_folder.IsAttached() && m_folder.ValueOr(PROP_DISABLED, 0) == 0) {
        m_worker->Continue(this);
    }
}

CFolderScanner::Found CFolderScanner::Lookup(std::string_view name) {
    Found f;
    f.link = m_folder.FindLink(name);
    ItemPtr<IItemProperties> p = PropsOf(f.link);
    // A member without properties is reported as not found. HandleEntry asks FindLink once more to
    // tell this case from a name that is really free.
    if (!p) {
        f.link = nullptr;
        return f;
    }
    uint32_t hash = 0;
    // A member counts as a file if it answers a hash value, whatever that value is; sub-folders
    // are recognised by the lack of an answer.
    f.file = p->GetValue(PROP_HASH0, &hash) >= 0;
    f.fullSize = ReadValue64(p.Get(), PROP_FULL_SIZE_LO, PROP_FULL_SIZE_HI);
    return f;
}

void CFolderScanner::Keep(CChildLink* link) {
    if (IObject* member = link->GetObject()) m_kept.push_back(ItemPtr<IObject>::Share(member));
}

void CFolderScanner::SetAside(CChildLink* link, const std::string& newName) {
    ItemPtr<IItemProperties> p = PropsOf(link);
    if (!p) return;
    // Kept before detaching, because the detach may give up the last other reference to the
    // member.
    Keep(link);
    if (link->IsAttached()) link->Detach();
    p->SetText(PROP_NAME, newName);
}

// The older member moves first, so that the name behind a single 0x01 is free for the current one.
// Without a current member nothing moves, and the older one can still be matched later.
void CFolderScanner::PushAside(const std::string& name, const Found& current, const Found& aside) {
    if (!current.link) return;
    if (aside.link) SetAside(aside.link, std::string(kOlderAside) + name);
    SetAside(current.link, kAside + name);
}

void CFolderScanner::Stamp(CChildLink* link) {
    if (ItemPtr<IItemProperties> p = PropsOf(link)) p->SetValue(PROP_SCAN_MARK, m_generation);
}

void CFolderScanner::HandleEntry(const FindEntry& entry) {
    const std::string& name = entry.name;
    const uint64_t size = entry.size;
    uint64_t fullSize = size;
    IncompleteNameParts parts;
    // An incomplete file is matched by the size its name announces. One that has grown from 5 to 8
    // MB of an announced 20 MB therefore stays the same member, and only its present size is
    // updated.
    if (ParseIncompleteName(name, parts) && parts.prefixLength != 0) fullSize = parts.size;

    Found current = Lookup(name);
    Found aside = Lookup(kAside + name);
    // A member that does not answer its properties is left alone.
    if (!current.link && m_folder.FindLink(name)) return;

    if (entry.directory) {
        // Leaving without a stamp has an effect: once recursion is off, sub-folders that are
        // already members are detached at the end of the walk.
        if (name == "." || name == ".." || entry.hidden || !m_folder.Recurse()) return;
        if (current.link && !current.file) {
            Stamp(current.link);
            if (!current.link->IsAttached()) current.link->Attach();
        } else if (aside.link && !aside.file) {
            // The directory returns in place of a file of the same name, so the two change places:
            // the file goes aside and the earlier sub-folder gets the plain name back.
            if (current.link) SetAside(current.link, kAside + name);
            ItemPtr<IItemProperties> p = PropsOf(aside.link);
            p->SetText(PROP_NAME, name);
            Stamp(aside.link);
            if (!aside.link->IsAttached()) aside.link->Attach();
        } else {
            PushAside(name, current, aside);
            ItemPtr<CHeapObject<CLibrarySubFolder>> sub =
                ItemPtr<CHeapObject<CLibrarySubFolder>>::Share(
                    new CHeapObject<CLibrarySubFolder>());
            // Marked before it is attached, so that the end of this walk counts it as seen.
            // AttachFolder then starts the sub-folder's own walk.
            sub->SetValue(PROP_SCAN_MARK, m_generation);
            AttachFolder(name, static_cast<IContainer*>(&m_folder), *sub);
        }
        return;
    }

    if (!entry.regular || entry.hidden) return;
    // rule carries the size in and the flags out. Cut to 32 bits, a file of 4 GiB and 10 bytes
    // would be judged as 10 bytes, hence the fixed large size.
    uint32_t rule = size >> 32 ? kLargeSizeForRules : static_cast<uint32_t>(size);
    const std::string key = "\x02_." + GetExtensionLower(name);
    // A file whose extension is no longer included is not stamped either, so an existing member
    // for it goes at the end of the walk.
    if (m_folder.GetValueByKey(key, &rule) < 0 || (rule & kFlagIncluded) == 0) return;

    auto refreshSize = [&](CChildLink* link) {
        ItemPtr<IItemProperties> p = PropsOf(link);
        if (ReadValue64(p.Get(), PROP_SIZE_LO, PROP_SIZE_HI) == size) return;
        p->SetValue(PROP_SIZE_LO, static_cast<uint32_t>(size));
        p->SetValue(PROP_SIZE_HI, static_cast<uint32_t>(size >> 32));
    };
    if (current.link && current.file && current.fullSize == fullSize) {
        Stamp(current.link);
        if (!current.link->IsAttached()) current.link->Attach();
        refreshSize(current.link);
    } else if (aside.link && aside.file && aside.fullSize == fullSize) {
        // An earlier version is back on disk, for instance after a replacement was undone. It
        // takes its name again, and the member that held the name goes aside.
        if (current.link) SetAside(current.link, kAside + name);
        PropsOf(aside.link)->SetText(PROP_NAME, name);
        Stamp(aside.link);
        if (!aside.link->IsAttached()) aside.link->Attach();
        refreshSize(aside.link);
    } else {
        // Suppose the member has full size 10, the one set aside 20 and the disk shows 30: the 20
        // moves to the older prefix, the 10 goes aside, and a new file is made for the 30.
        PushAside(name, current, aside);
        auto file = ItemPtr<CHeapObject<CLibraryFile>>::Share(new CHeapObject<CLibraryFile>());
        file->SetValue(PROP_SCAN_MARK, m_generation);
        // The full size goes in before the attach, so a return of the file finds it even
        // when no media result has come yet.
        file->SetValue(PROP_FULL_SIZE_LO, static_cast<uint32_t>(fullSize));
        file->SetValue(PROP_FULL_SIZE_HI, static_cast<uint32_t>(fullSize >> 32));
        file->AddFromScan(static_cast<IContainer*>(&m_folder), name, static_cast<uint32_t>(size),
                          static_cast<uint32_t>(size >> 32), rule);
    }
}

void CFolderScanner::EndOfWalk() {
    m_folder.SetValue(PROP_SCAN_ACTIVE, 0);
    m_folder.SetValue(PROP_SCAN_QUEUED, 0);

    std::string filetypes;
    std::string name;
    std::vector<ItemPtr<IObject>> stillKept;
    m_folder.ForEachMember([&](CChildLink& link) {
        ItemPtr<IItemProperties> p = PropsOf(&link);
        name.clear();
        if (!p || p->GetText(PROP_NAME, &name) < 0 || name.empty()) return false;
        // Read anew for each member, because a filetype that has reached its minimum clears the
        // mark further down in this same loop.
        const bool removed = m_folder.MarkedRemoved();
        if (removed) {
            std::string record;
            if (p->GetText(PROP_FILETYPE_RECORD, &record) >= 0) {
                filetypes += record;
                filetypes += '\0';
            }
        }
        // Names starting below 0x20 are bookkeeping names that no directory entry stamps, so they
        // are spared here. The cast matters: with a signed char, bytes from 0x80 up would be
        // negative and such members would never be detached.
        if (static_cast<unsigned char>(name[0]) >= 0x20 && link.IsAttached()) {
            uint32_t mark = 0;
            if (p->GetValue(PROP_SCAN_MARK, &mark) < 0 || mark != m_generation) {
                Keep(&link);
                link.Detach();
            }
        }
        if (removed && CLibraryFolderNode::IsFolderFiletypeName(name)) {
            uint32_t met = 0;
            if (p->GetValue(PROP_FILETYPE_MET, &met) >= 0 && met != 0) {
                // A found folder now, waiting for the user's choice.
                m_folder.SetMarks(false, m_folder.MarkedPending());
            }
        }
        return true;
    });
    // Only what is still detached stays kept, once each.
    std::unordered_set<IObject*> seen;
    for (ItemPtr<IObject>& member : m_kept) {
        ItemPtr<IItemProperties> p = QueryPtr<IItemProperties>(member.Get());
        uint32_t attached = 0;
        // A member that has returned during the walk is dropped from the list; one that cannot
        // tell whether it is attached stays.
        if (p && p->GetValue(PROP_ATTACHED, &attached) >= 0 && attached != 0) continue;
        if (seen.insert(member.Get()).second) stillKept.push_back(std::move(member));
    }
    m_kept.swap(stillKept);

    // This comes last, after the unseen members are detached, so that only sub-folders still on
    // disk are handed over.
    if (m_folder.MarkedRemoved()) HandOver(filetypes);
}

void CFolderScanner::HandOver(const std::string& filetypes) {
    IChildLink* own = m_folder.Link();
    IObject* container = own ? own->GetContainer() : nullptr;
    ItemPtr<IPathLookup> lookup = QueryPtr<IPathLookup>(container);
    ItemPtr<IItemProperties> containerProps = QueryPtr<IItemProperties>(container);
    // Requests are gathered first and sent after the loop, so the container does not act on them
    // while the members are being walked.
    std::vector<std::string> requests;
    m_folder.ForEachMember([&](CChildLink& link) {
        if (!link.IsAttached()) return true;
        ItemPtr<IItemProperties> p = PropsOf(&link);
        std::string name, path;
        if (!p || p->GetText(PROP_NAME, &name) < 0 || name.empty() ||
            static_cast<unsigned char>(name[0]) < 0x20 || p->GetText(PROP_FOLDER_PATH, &path) < 0) {
            return true;
        }
        if (lookup) {
            ItemPtr<IObject> owner;
            // A path that already belongs to another object is not requested again; finding the
            // sub-folder itself is no obstacle.
            if (lookup->FindByPath(path, owner.Out()) >= 0 && owner &&
                owner.Get() != link.GetObject()) {
                return true;
            }
        }
        if (IsExcludedSystemRoot(path)) return true;
        std::string request;
        // The layout is four flag bytes, the name, a zero, the path, a zero, the filetype records
        // with a zero after each, and a closing zero. Even without records the request thus ends
        // in two zeros.
        PutU32(request, kHandOverFlags);
        request += name;
        request += '\0';
        request += path;
        request += '\0';
        request += filetypes;
        request += '\0';
        requests.push_back(std::move(request));
        return true;
    });
    if (containerProps) {
        for (const std::string& r : requests) containerProps->SetText(PROP_ADD_SHARED_FOLDER, r);
    }
    // The link is fetched again, since the requests may have changed the folder's place in its
    // container.
    if (IChildLink* link = m_folder.Link(); link && link->IsAttached()) link->Detach();
}

bool CFolderScanner::AttachFolder(std::string_view name, IContainer* container,
                                  CLibraryFolderNode& node) {
    if (name.empty() || !container || container->AddChild(node.Node(), 0) < 0) return false;
    CSelfHold<CMembershipPart> hold(node);
    node.SetText(PROP_NAME, CLibraryFolderNode::CleanFolderName(name));
    if (IChildLink* link = node.Link()) link->Attach();
    // The walk starts last because OnFindResult continues only for an attached folder.
    node.Rescan();
    return true;
}
