// The elements of lib4.dat: every library class's IPersistSave and IPersistLoad, and the
// member lists of the root and the folder bodies. The byte primitives are libstream's.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/ByteWriter.h"
#include "core/HeapObject.h"
#include "core/ItemPtr.h"
#include "core/PropertyIds.h"
#include "library/DefaultFiletypes.h"
#include "library/Filetype.h"
#include "library/FolderFiletype.h"
#include "library/Library.h"
#include "library/LibraryFile.h"
#include "library/LibraryLoad.h"
#include "library/LibraryStream.h"
#include "library/LibrarySubFolder.h"
#include "library/SharedFolder.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "platform/WorkerThread.h"

using namespace libstream;

namespace {

// The byte ahead of an element tells its kind. Both kinds of folder use kTagFolder; the list it
// stands in tells which one is meant.
constexpr uint8_t kTagEnd = 0;
constexpr uint8_t kTagFolder = 5;
constexpr uint8_t kTagFile = 6;
constexpr uint8_t kTagFolderFiletype = 7;
constexpr uint8_t kTagFiletype = 8;

// The limit passed to ReadString for a file's two format names.
constexpr size_t kMaxFormatText = 10;

// Bits of the one flags byte in a folder's body: a disabled folder with its folder flag set stores
// 0x01 | 0x02 = 3.
constexpr uint8_t kBodyDisabled = 0x01;
constexpr uint8_t kBodyFolderFlag = 0x02;

// A short read or a failure ends a sequence of steps: only S_OK goes on.
#define STEP_OR_RETURN(call)          \
    do {                              \
        const ItemResult r_ = (call); \
        if (r_ != S_OK) return r_;    \
    } while (0)

// The attached members that answer IPersistSave, in list order, then the end tag. A member's
// failure (E_NOTIMPL aside) or HANDLED stops the list without its end tag.
ItemResult SaveMembers(CChildCollection& list, IWriteStream* out, uint32_t argument) {
    ItemResult result = S_OK;
    list.ForEachMember([&](CChildLink& link) {
        // ApplyMember joins an object to its list before the object has taken its record, so a
        // member can be in the list and not yet attached.
        if (!link.IsAttached()) return true;
        ItemPtr<IPersistSave> member = QueryPtr<IPersistSave>(link.GetObject());
        if (!member) return true;
        const ItemResult r = member->Save(out, argument);
        if ((r < 0 && r != E_NOTIMPL) || r == HANDLED) {
            result = r;
            return false;
        }
        return true;
    });
    if (result != S_OK) return result;
    // An empty list gets its end tag as well: the reader leaves a folder only on this byte.
    return WriteU8(out, kTagEnd);
}

// The element after its tag, per kind. A short read or a failure leaves *record incomplete.
ItemResult ReadFolderRecord(IReadStream* in, LibraryRecord* record) {
    // A shared folder has its path and recurse byte ahead of the name, as SaveHeader writes them
    // before SaveBody. The kind must be set before the call, or the bytes are taken for the wrong
    // fields.
    if (record->kind == LibraryRecord::kSharedFolder) {
        uint8_t recurse = 0;
        STEP_OR_RETURN(ReadString(in, &record->path));
        STEP_OR_RETURN(ReadU8(in, &recurse));
        record->recurse = recurse != 0;
    }
    STEP_OR_RETURN(ReadString(in, &record->name));
    return ReadU8(in, &record->bodyFlags);
}

// The fields carry no tags or lengths of their own, so order and widths must match
// CLibraryFile::Save exactly. One field added on one side alone shifts everything read after it.
ItemResult ReadFileRecord(IReadStream* in, LibraryRecord* record) {
    std::string audio, video;
    CLibraryFileInfo& i = record->info;
    STEP_OR_RETURN(ReadString(in, &record->name));
    // Kept beside the info and not in it, since ApplyRecord hands it on as a property.
    STEP_OR_RETURN(ReadU32(in, &record->mediaState));
    STEP_OR_RETURN(ReadU64(in, &i.fullSize));
    STEP_OR_RETURN(ReadU64(in, &i.size));
    for (uint32_t& word : i.hash) STEP_OR_RETURN(ReadU32(in, &word));
    STEP_OR_RETURN(ReadU32(in, &i.duration));
    STEP_OR_RETURN(ReadU32(in, &i.audioKbps));
    STEP_OR_RETURN(ReadU32(in, &i.videoKbps));
    STEP_OR_RETURN(ReadString(in, &audio, kMaxFormatText));
    STEP_OR_RETURN(ReadString(in, &video, kMaxFormatText));
    STEP_OR_RETURN(ReadU32(in, &i.sampleRate));
    STEP_OR_RETURN(ReadU32(in, &i.width));
    STEP_OR_RETURN(ReadU32(in, &i.height));
    STEP_OR_RETURN(ReadU32(in, &i.flags));
    // Reached only when every field was read, so the formats are set last.
    i.audioFormat.Assign(audio);
    i.videoFormat.Assign(video);
    return S_OK;
}

ItemResult ReadFolderFiletypeRecord(IReadStream* in, LibraryRecord* record) {
    STEP_OR_RETURN(ReadString(in, &record->name));
    return ReadU32(in, &record->values[0]);
}

// The values are stored by position, and CFiletype::ApplyRecord picks them by the same index: 0
// and 1 the minimums, 2 include, 3 flags.
ItemResult ReadFiletypeRecord(IReadStream* in, LibraryRecord* record) {
    STEP_OR_RETURN(ReadString(in, &record->name));
    for (uint32_t& v : record->values) STEP_OR_RETURN(ReadU32(in, &v));
    return S_OK;
}

// A name as the item's own walk reads it; E_FAIL when it cannot be read.
ItemResult AppendName(CLibraryItem& item, std::string& buffer) {
    // The name goes through a local string, so a failed read leaves the buffer as it was.
    std::string name;
    if (item.ReadName(&name) < 0) return E_FAIL;
    AppendString(buffer, name);
    return S_OK;
}

}  // namespace

// ---- Records ---------------------------------------------------------------------------

ItemResult ReadLibraryRecords(IReadStream* in, bool root, std::vector<LibraryRecord>* out) {
    // A counter takes the place of recursion, so deeply nested folders use no call stack. The
    // bytes folder, file, end, end give three records: folder, file and kFolderEnd; the second end
    // finds depth 0 and returns.
    size_t depth = 0;  // folders open below the list
    for (;;) {
        uint8_t tag = 0;
        STEP_OR_RETURN(ReadU8(in, &tag));
        // True only directly in the root's list. There a folder is a shared one, and files and
        // folder filetypes are refused.
        const bool top = root && depth == 0;
        LibraryRecord record;
        // Stays E_FAIL for an unknown tag and for a tag the level does not take, as those cases
        // read nothing.
        ItemResult r = E_FAIL;
        switch (tag) {
            case kTagEnd:
                if (depth == 0) return S_OK;
                --depth;
                // The record is still as constructed, and its default kind is kFolderEnd.
                out->push_back(std::move(record));
                continue;
            case kTagFolder:
                record.kind = top ? LibraryRecord::kSharedFolder : LibraryRecord::kSubFolder;
                r = ReadFolderRecord(in, &record);
                // Raised only for a folder read whole, so each level counted here has its folder
                // record in *out.
                if (r == S_OK) ++depth;
                break;
            case kTagFile:
                record.kind = LibraryRecord::kFile;
                if (!top) r = ReadFileRecord(in, &record);
                break;
            case kTagFolderFiletype:
                record.kind = LibraryRecord::kFolderFiletype;
                if (!top) r = ReadFolderFiletypeRecord(in, &record);
                break;
            case kTagFiletype:
                record.kind = LibraryRecord::kFiletype;
                r = ReadFiletypeRecord(in, &record);
                break;
        }
        // The unfinished record is dropped here. Folders still open get no kFolderEnd; the applier
        // closes them at the end.
        if (r != S_OK) return r;
        out->push_back(std::move(record));
    }
}

ItemResult ReadLibraryFile(const std::string& path, std::vector<LibraryRecord>* out,
                           bool* present) {
    CLibraryStream stream;
    // On failure errno is looked at before any other call can change it. A file that exists but
    // cannot be opened counts as present, so EndLoad marks it to be kept.
    if (!stream.OpenRead(path)) {
        *present = errno != ENOENT;
        return E_FAIL;
    }
    *present = true;
    const ItemResult r = ReadLibraryRecords(stream.Reader(), true, out);
    stream.Close();
    return r;
}

CLibraryRecordApplier::CLibraryRecordApplier(CChildCollection& base,
                                             std::vector<LibraryRecord> records,
                                             ItemResult readResult)
    : m_records(std::move(records)), m_result(readResult) {
    // The base stays at the bottom of the stack for good. Its folder is null, so CloseTop must not
    // be called while it is the top; callers check for a size above 1.
    m_stack.push_back({&base, nullptr, {}});
}

CLibraryRecordApplier::~CLibraryRecordApplier() = default;

bool CLibraryRecordApplier::Apply(size_t maxRecords) {
    // An element's reactions that ask for the whole tree get what is there: the records keep
    // their order.
    if (m_applying) return false;
    m_applying = true;
    // m_next is moved on before ApplyOne runs, so a refusal inside can set it to the end and stop
    // this loop.
    for (size_t n = 0; n < maxRecords && m_next < m_records.size(); ++n) {
        ApplyOne(m_records[m_next++]);
    }
    m_applying = false;
    // Folders left open stay on the stack, and the next call goes on adding to the innermost one.
    if (m_next < m_records.size()) return false;
    // A file cut short leaves folders open: they scan all the same.
    while (m_stack.size() > 1) CloseTop();
    return true;
}

// The entry leaves the stack before the folder is told anything, so a reaction that calls Apply
// again finds a stack without it. The moved reference keeps the folder alive until the function
// returns. ReleaseSums answers the HoldSums of ApplyRecord.
void CLibraryRecordApplier::CloseTop() {
    Open top = std::move(m_stack.back());
    m_stack.pop_back();
    top.folder->ReleaseSums();
    top.folder->SetScanEnabled(true);
}

namespace {

// A new object of class T joined last to list (detached) takes the record; without an attach
// the object goes with the returned reference, and leaves the list.
template <class T>
ItemPtr<IObject> ApplyMember(CChildCollection& list, LibraryRecord& record, T** made) {
    // The reference is taken before AddChild, so the object has an owner even when the list
    // refuses it. *made is set only on success, and the caller's pointer otherwise stays null.
    auto* object = new CHeapObject<T>();
    ItemPtr<IObject> hold = ItemPtr<IObject>::Share(object->Identity());
    if (list.AddChild(object->Node(), 0) < 0) return {};
    object->ApplyRecord(record);
    if (made) *made = object;
    return hold;
}

}  // namespace

void CLibraryRecordApplier::ApplyOne(LibraryRecord& record) {
    CChildCollection& list = *m_stack.back().list;
    ItemPtr<IObject> hold;
    CLibraryFolderNode* folder = nullptr;
    switch (record.kind) {
        case LibraryRecord::kFolderEnd:
            // An end without an open folder is passed over, which keeps the base on the stack.
            if (m_stack.size() > 1) CloseTop();
            return;
        case LibraryRecord::kSharedFolder: {
            CSharedFolder* made = nullptr;
            hold = ApplyMember<CSharedFolder>(list, record, &made);
            folder = made;
            break;
        }
        case LibraryRecord::kSubFolder: {
            CLibrarySubFolder* made = nullptr;
            hold = ApplyMember<CLibrarySubFolder>(list, record, &made);
            folder = made;
            break;
        }
        case LibraryRecord::kFile:
            hold = ApplyMember<CLibraryFile>(list, record, nullptr);
            break;
        case LibraryRecord::kFolderFiletype:
            hold = ApplyMember<CFolderFiletype>(list, record, nullptr);
            break;
        case LibraryRecord::kFiletype:
            hold = ApplyMember<CFiletype>(list, record, nullptr);
            break;
    }
    if (!hold) {
        // A list that refuses a member ends the load there, as a bad element does.
        m_result = E_FAIL;
        // Skipping to the end drops the remaining records. Apply then closes the open folders and
        // returns true, so the refusal shows in Result() and not in Apply's answer.
        m_next = m_records.size();
        return;
    }
    // The records that follow belong to this folder, so its list becomes the top. The reference
    // moved in keeps it alive until its end record, even if a reaction takes it out of its parent.
    if (folder) m_stack.push_back({folder, folder, std::move(hold)});
}

// ---- Root ------------------------------------------------------------------------------

ItemResult CLibrary::Save(IWriteStream* stream, uint32_t argument) {
    // A load in the background is completed first, so the save waits for the reading thread and
    // builds the rest of the tree.
    FinishLoad();
    // Asked from within the load's own slice: a part of the tree is never written.
    if (m_load) return E_FAIL;
    return SaveMembers(*this, stream, argument);
}

// The records are applied even when the read failed: with the data cut inside the third file, the
// first two are built and the read's result is returned. Default filetypes and the keeping of the
// old file are left to EndLoad, which is not called here.
ItemResult CLibrary::Load(IReadStream* stream, uint32_t) {
    std::vector<LibraryRecord> records;
    const ItemResult r = ReadLibraryRecords(stream, true, &records);
    CLibraryRecordApplier applier(*this, std::move(records), r);
    {
        StatusHold status(*this);
        applier.Apply(SIZE_MAX);
    }
    return applier.Result();
}

// Empty when there is no container or it gives no data folder; LoadFile and SaveFile take that as
// having no file. The name is appended as is, so the folder text has to end in a separator.
std::string CLibrary::FilePath() {
    IChildLink* link = Link();
    ItemPtr<IItemProperties> parent =
        QueryPtr<IItemProperties>(link ? link->GetContainer() : nullptr);
    std::string folder;
    if (!parent || parent->GetText(PROP_DATA_FOLDER, &folder) < 0) return {};
    return folder + "lib4.dat";
}

void CLibrary::LoadFile() {
    m_lastSaveMs = platform::NowMs();
    const std::string path = FilePath();
    if (path.empty()) {
        // The failure brings in the default filetypes, and present as false leaves no old file to
        // keep.
        EndLoad(false, E_FAIL);
        return;
    }
    // Slices are posted to the main loop, so without one the file is read and built right here.
    // The same happens when the thread cannot be started.
    if (BackgroundLoads() && platform::MainLoop() && StartBackgroundLoad(path)) return;
    std::vector<LibraryRecord> records;
    bool present = false;
    const ItemResult r = ReadLibraryFile(path, &records, &present);
    CLibraryRecordApplier applier(*this, std::move(records), r);
    {
        StatusHold status(*this);
        applier.Apply(SIZE_MAX);
    }
    EndLoad(present, applier.Result());
}

// The two arguments decide separate things. A missing file gives default filetypes and nothing to
// keep; a file cut short (HANDLED) is kept but gets no defaults, since that result is not
// negative; a present file with a bad element gets both.
void CLibrary::EndLoad(bool present, ItemResult result) {
    // Only a file that ended at its end tag was read whole: anything else is kept for the user.
    m_keepOldFile = present && result != S_OK;
    if (result < 0) AddDefaultFiletypes(*this);
}

// ---- Background load ---------------------------------------------------------------------

namespace {

std::atomic<bool> g_backgroundLoads{false};

// A slice of the tree keeps the loop's other work (the first window's paint) waiting at most
// this long; the clock is read every kSliceStep records.
constexpr std::chrono::milliseconds kSliceTime{8};
// A slice can run past kSliceTime by the time one step of 256 records takes.
constexpr size_t kSliceStep = 256;

}  // namespace

// Held jointly by the library, the thread and the posted calls, so a call that arrives late still
// finds it. Such a call learns from a null owner that there is nothing left to do.
struct CLibrary::BackgroundLoad {
    std::thread thread;
    CLibrary* owner = nullptr;  // loop thread; null once the load ended
    // The thread's until it is joined.
    std::vector<LibraryRecord> records;
    bool present = false;
    // Written by the thread with the records; the loop thread reads these only after the join in
    // TakeRecords.
    ItemResult result = E_FAIL;
    // Null until TakeRecords. Once set, the thread is joined and the records have moved into it.
    std::unique_ptr<CLibraryRecordApplier> applier;
};

void CLibrary::SetBackgroundLoads(bool on) {
    g_backgroundLoads.store(on);
}

bool CLibrary::BackgroundLoads() {
    return g_backgroundLoads.load();
}

bool CLibrary::StartBackgroundLoad(const std::string& path) {
    auto load = std::make_shared<BackgroundLoad>();
    load->owner = this;
    try {
        // The path is captured by value, because the caller's string may be gone while the thread
        // still reads.
        load->thread = std::thread([load, path] {
            platform::EnterBackgroundThread();
            load->result = ReadLibraryFile(path, &load->records, &load->present);
            // Without a loop the tree is built when something first needs it (at the latest
            // on the tick).
            platform::PostToMainLoop([load] {
                // The owner is null when FinishLoad or AbandonLoad came first.
                if (load->owner) load->owner->ContinueLoad();
            });
        });
    } catch (const std::system_error&) {
        // m_load is still null here, so LoadFile goes on as if no background load had been asked
        // for.
        return false;
    }
    // The posted call runs on the loop thread, which is busy here, so it cannot look for m_load
    // before this line has set it.
    m_load = std::move(load);
    return true;
}

// May be called before every slice: the work is done once. The join blocks until the read has
// ended, and makes what the thread wrote visible to this one.
void CLibrary::TakeRecords(BackgroundLoad& load) {
    if (load.applier) return;
    if (load.thread.joinable()) load.thread.join();
    load.applier =
        std::make_unique<CLibraryRecordApplier>(*this, std::move(load.records), load.result);
}

void CLibrary::ContinueLoad() {
    // A second reference, because a reaction during the slice may end the load and clear m_load
    // while the applier is still in use.
    std::shared_ptr<BackgroundLoad> load = m_load;
    if (!load) return;
    TakeRecords(*load);
    const auto until = std::chrono::steady_clock::now() + kSliceTime;
    bool done = false;
    {
        StatusHold status(*this);
        // Applying() is true when this call comes from within a slice further up; that slice does
        // the work. The other test stops the loop when a reaction has ended the load.
        while (!load->applier->Applying() && m_load == load) {
            done = load->applier->Apply(kSliceStep);
            if (done || std::chrono::steady_clock::now() >= until) break;
        }
    }
    if (m_load != load) return;  // finished from within the slice
    if (done) {
        EndBackgroundLoad(*load);
    } else if (!platform::PostToMainLoop([load] {
                   if (load->owner) load->owner->ContinueLoad();
               })) {
        // No later slice can be posted, so the rest is built now.
        FinishLoad();
    }
}

void CLibrary::FinishLoad() {
    std::shared_ptr<BackgroundLoad> load = m_load;
    if (!load) return;
    // Waits for the thread if it is still reading.
    TakeRecords(*load);
    // Asked from within the load's own slice: what is built so far stands.
    {
        StatusHold status(*this);
        // Returning here leaves m_load set, which is how Save tells that the tree is incomplete.
        if (!load->applier->Apply(SIZE_MAX)) return;
    }
    // Closing the last folders happens after the applier has cleared its flag, so a reaction there
    // may finish the load itself. The comparison keeps the ending from running twice.
    if (m_load == load) EndBackgroundLoad(*load);
}

void CLibrary::EndBackgroundLoad(BackgroundLoad& load) {
    load.owner = nullptr;
    const bool present = load.present;
    const ItemResult result = load.applier->Result();
    // Cleared before EndLoad, so when adding the default filetypes leads back to FinishLoad, it
    // finds no load and returns.
    m_load.reset();
    EndLoad(present, result);
}

// Ends the load without EndLoad: records not yet applied are dropped and no default filetypes are
// added. The thread is joined first because destroying a joinable std::thread terminates the
// program.
void CLibrary::AbandonLoad() {
    if (!m_load) return;
    if (m_load->thread.joinable()) m_load->thread.join();
    m_load->owner = nullptr;
    m_load.reset();
}

bool CLibrary::SaveFile() {
    m_lastSaveMs = platform::NowMs();
    const std::string path = FilePath();
    if (path.empty()) return false;
    // Assumed failed until the stream has closed well, so every return below leaves it true. The
    // return for an empty path comes before and leaves it unchanged.
    m_saveFailed = true;
    // The old file must be out of the way before OpenWrite. If it cannot be set aside nothing is
    // written, and the flag stays set for the next save to try again.
    if (m_keepOldFile) {
        if (!platform::SetAsideDamagedFile(path)) return false;
        m_keepOldFile = false;
    }
    CLibraryStream stream;
    if (!stream.OpenWrite(path)) return false;
    const ItemResult r = Save(stream.Writer(), 1);
    // HANDLED counts as a failure too: a list that stopped early has no end tag.
    if (r != S_OK) {
        stream.Abort();
        return false;
    }
    // The bytes count as saved only once Close reports success.
    m_saveFailed = !stream.Close();
    return !m_saveFailed;
}

// ---- Folders ---------------------------------------------------------------------------

ItemResult CLibraryFolderNode::Save(IWriteStream* stream, uint32_t argument) {
    // S_OK with nothing written: the parent's list goes on with the next member, and no tag
    // announces this folder.
    if (m_removed || m_pending) return S_OK;
    STEP_OR_RETURN(WriteU8(stream, kTagFolder));
    STEP_OR_RETURN(SaveHeader(stream));
    return SaveBody(stream, argument);
}

ItemResult CLibraryFolderNode::Load(IReadStream* stream, uint32_t) {
    // The tag is already consumed by whoever called. The kind comes from the object, as it decides
    // whether a path is expected.
    LibraryRecord own;
    own.kind = RecordKind();
    STEP_OR_RETURN(ReadFolderRecord(stream, &own));
    std::vector<LibraryRecord> members;
    // Everything is read before the folder is touched. A failure in its own fields leaves it
    // unchanged; a failure among the members still applies those read before it.
    const ItemResult r = ReadLibraryRecords(stream, false, &members);
    CSelfHold<CMembershipPart> hold(*this);
    ApplyRecord(own);
    CLibraryRecordApplier applier(*this, std::move(members), r);
    applier.Apply(SIZE_MAX);
    // Undoes what ApplyRecord put on hold, now that the members are in; here the folder is not on
    // the applier's stack as an opened one, so CloseTop does not do it.
    ReleaseSums();
    m_scanEnabled = true;
    return applier.Result();
}

ItemResult CLibraryFolderNode::SaveBody(IWriteStream* stream, uint32_t argument) {
    std::string head;
    // Name and flags are gathered first, so an unreadable name stops before any byte of the body.
    if (AppendName(*this, head) < 0) return E_FAIL;
    TextWriter(head).U8((m_disabled ? kBodyDisabled : 0) | (m_folderFlag ? kBodyFolderFlag : 0));
    STEP_OR_RETURN(WriteBytes(stream, head));
    return SaveMembers(*this, stream, argument);
}

void CLibraryFolderNode::ApplyRecord(LibraryRecord& record) {
    // The path and recurse setting of a shared folder are in place before the attach below makes
    // others react.
    ApplyHeader(record);
    CSelfHold<CMembershipPart> hold(*this);
    // The folder has no members yet, so a disabled one shows its place in the lists at once.
    m_disabled = m_orderDisabled = (record.bodyFlags & kBodyDisabled) != 0;
    m_folderFlag = (record.bodyFlags & kBodyFolderFlag) != 0;
    // Scanning and sums stay held until the members are attached; CloseTop or Load lets them go.
    m_scanEnabled = false;
    HoldSums();
    // Named before the attach, so reactions to the attach can read the name. The name is cleaned
    // again here, so what is set may differ from what was stored.
    SetText(PROP_NAME, CleanFolderName(record.name));
    if (IChildLink* link = Link()) link->Attach();
}

// ReadFolderRecord expects the path and this byte directly after the tag, ahead of the name.
ItemResult CSharedFolder::SaveHeader(IWriteStream* stream) {
    std::string head;
    AppendString(head, m_path);
    TextWriter(head).U8(Recurse() ? 1 : 0);
    return WriteBytes(stream, head);
}

void CSharedFolder::ApplyHeader(LibraryRecord& record) {
    // Moved out, so a record can be applied only once.
    m_path = std::move(record.path);
    SetRecurse(record.recurse);
}

// ---- Files -----------------------------------------------------------------------------

ItemResult CLibraryFile::Save(IWriteStream* stream, uint32_t) {
    std::string element;
    element.reserve(96);
    TextWriter w(element);
    w.U8(kTagFile);
    // The element is built in one string and written in one call, so a failed name leaves nothing
    // of this file in the stream.
    if (AppendName(*this, element) < 0) return E_FAIL;
    const CLibraryFileInfo& i = m_info;
    w.U32Le(i.mediaState);
    w.U64Le(i.fullSize);
    w.U64Le(i.size);
    for (uint32_t word : i.hash) w.U32Le(word);
    w.U32Le(i.duration);
    w.U32Le(i.audioKbps);
    w.U32Le(i.videoKbps);
    AppendString(element, i.audioFormat.View());
    AppendString(element, i.videoFormat.View());
    w.U32Le(i.sampleRate);
    w.U32Le(i.width);
    w.U32Le(i.height);
    w.U32Le(i.flags);
    return WriteBytes(stream, element);
}

ItemResult CLibraryFile::Load(IReadStream* stream, uint32_t) {
    LibraryRecord record;
    STEP_OR_RETURN(ReadFileRecord(stream, &record));
    ApplyRecord(record);
    return S_OK;
}

void CLibraryFile::ApplyRecord(LibraryRecord& record) {
    // Replaces the whole info, so it comes before the media state: ReadFileRecord does not fill
    // info.mediaState, and the value is set from the record below.
    m_info = std::move(record.info);
    CSelfHold<CMembershipPart> hold(*this);
    SetText(PROP_NAME, record.name);
    SetValue(PROP_MEDIA_STATE, record.mediaState);
    if (IChildLink* link = Link()) link->Attach();
}

// ---- Filetypes -------------------------------------------------------------------------

ItemResult CFolderFiletype::Save(IWriteStream* stream, uint32_t) {
    std::string element(1, static_cast<char>(kTagFolderFiletype));
    if (AppendName(*this, element) < 0) return E_FAIL;
    TextWriter(element).U32Le(m_flags);
    return WriteBytes(stream, element);
}

ItemResult CFolderFiletype::Load(IReadStream* stream, uint32_t) {
    LibraryRecord record;
    STEP_OR_RETURN(ReadFolderFiletypeRecord(stream, &record));
    ApplyRecord(record);
    return S_OK;
}

void CFolderFiletype::ApplyRecord(LibraryRecord& record) {
    CSelfHold<CMembershipPart> hold(*this);
    SetText(PROP_NAME, record.name);
    if (IChildLink* link = Link()) link->Attach();
    // Set after the attach, so reactions to the attach still see the flags from before the record.
    SetFlags(record.values[0]);
}

ItemResult CFiletype::Save(IWriteStream* stream, uint32_t) {
    std::string element(1, static_cast<char>(kTagFiletype));
    if (AppendName(*this, element) < 0) return E_FAIL;
    TextWriter w(element);
    w.U32Le(m_minFileKb);
    w.U32Le(m_minFiles);
    w.U32Le(m_include);
    w.U32Le(m_flags);
    return WriteBytes(stream, element);
}

ItemResult CFiletype::Load(IReadStream* stream, uint32_t) {
    LibraryRecord record;
    STEP_OR_RETURN(ReadFiletypeRecord(stream, &record));
    ApplyRecord(record);
    return S_OK;
}

void CFiletype::ApplyRecord(LibraryRecord& record) {
    // Unlike a folder's filetype, the values are in place before the attach, and reactions to it
    // find them already loaded.
    m_minFileKb = record.values[0];
    m_minFiles = record.values[1];
    m_include = record.values[2];
    m_flags = record.values[3];
    CSelfHold<CMembershipPart> hold(*this);
    SetText(PROP_NAME, record.name);
    if (IChildLink* link = Link()) link->Attach();
}
