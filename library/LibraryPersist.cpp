// The elements of lib4.dat: every library class's IPersistSave and IPersistLoad, and the
// member lists of the root and the folder bodies. The byte primitives are libstream's.
#include <cerrno>
#include <string>

#include "core/ByteWriter.h"
#include "core/HeapObject.h"
#include "core/ItemPtr.h"
#include "core/PropertyIds.h"
#include "library/DefaultFiletypes.h"
#include "library/Filetype.h"
#include "library/FolderFiletype.h"
#include "library/Library.h"
#include "library/LibraryFile.h"
#include "library/LibraryStream.h"
#include "library/LibrarySubFolder.h"
#include "library/SharedFolder.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"

using namespace libstream;

namespace {

constexpr uint8_t kTagEnd = 0;
constexpr uint8_t kTagFolder = 5;
constexpr uint8_t kTagFile = 6;
constexpr uint8_t kTagFolderFiletype = 7;
constexpr uint8_t kTagFiletype = 8;

constexpr size_t kMaxFormatText = 10;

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
    return WriteU8(out, kTagEnd);
}

// A new object of class T joined last to list (detached) reads the rest of its element.
template <class T>
ItemResult LoadMember(CChildCollection& list, IReadStream* in, uint32_t argument) {
    auto* object = new CHeapObject<T>();
    // Without an attach the object goes with this reference, and leaves the list.
    ItemPtr<IObject> hold = ItemPtr<IObject>::Share(object->Identity());
    if (list.AddChild(object->Node(), 0) < 0) return E_FAIL;
    const ItemResult r = object->Load(in, argument);
    return r == E_NOTIMPL ? S_OK : r;
}

// Elements until the end tag (S_OK), the end of the data (HANDLED), a tag the list does not
// take (E_FAIL) or an element's failure.
ItemResult LoadMembers(CChildCollection& list, IReadStream* in, uint32_t argument, bool root) {
    for (;;) {
        uint8_t tag = 0;
        STEP_OR_RETURN(ReadU8(in, &tag));
        ItemResult r = E_FAIL;
        switch (tag) {
            case kTagEnd:
                return S_OK;
            case kTagFolder:
                r = root ? LoadMember<CSharedFolder>(list, in, argument)
                         : LoadMember<CLibrarySubFolder>(list, in, argument);
                break;
            case kTagFile:
                if (!root) r = LoadMember<CLibraryFile>(list, in, argument);
                break;
            case kTagFolderFiletype:
                if (!root) r = LoadMember<CFolderFiletype>(list, in, argument);
                break;
            case kTagFiletype:
                r = LoadMember<CFiletype>(list, in, argument);
                break;
        }
        if (r < 0) return r;
    }
}

// A name as the item's own walk reads it; E_FAIL when it cannot be read.
ItemResult AppendName(CLibraryItem& item, std::string& buffer) {
    std::string name;
    if (item.ReadName(&name) < 0) return E_FAIL;
    AppendString(buffer, name);
    return S_OK;
}

}  // namespace

// ---- Root ------------------------------------------------------------------------------

ItemResult CLibrary::Save(IWriteStream* stream, uint32_t argument) {
    return SaveMembers(*this, stream, argument);
}

ItemResult CLibrary::Load(IReadStream* stream, uint32_t argument) {
    return LoadMembers(*this, stream, argument, true);
}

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
    ItemResult r = E_FAIL;
    bool present = false;
    if (!path.empty()) {
        CLibraryStream stream;
        if (stream.OpenRead(path)) {
            present = true;
            r = Load(stream.Reader(), 1);
            stream.Close();
        } else {
            present = errno != ENOENT;
        }
    }
    // Only a file that ended at its end tag was read whole: anything else is kept for the user.
    m_keepOldFile = present && r != S_OK;
    if (r < 0) AddDefaultFiletypes(*this);
}

bool CLibrary::SaveFile() {
    m_lastSaveMs = platform::NowMs();
    const std::string path = FilePath();
    if (path.empty()) return false;
    m_saveFailed = true;
    if (m_keepOldFile) {
        if (!platform::SetAsideDamagedFile(path)) return false;
        m_keepOldFile = false;
    }
    CLibraryStream stream;
    if (!stream.OpenWrite(path)) return false;
    const ItemResult r = Save(stream.Writer(), 1);
    if (r != S_OK) {
        stream.Abort();
        return false;
    }
    m_saveFailed = !stream.Close();
    return !m_saveFailed;
}

// ---- Folders ---------------------------------------------------------------------------

ItemResult CLibraryFolderNode::Save(IWriteStream* stream, uint32_t argument) {
    if (m_removed || m_pending) return S_OK;
    STEP_OR_RETURN(WriteU8(stream, kTagFolder));
    STEP_OR_RETURN(SaveHeader(stream));
    return SaveBody(stream, argument);
}

ItemResult CLibraryFolderNode::Load(IReadStream* stream, uint32_t argument) {
    STEP_OR_RETURN(LoadHeader(stream));
    return LoadBody(stream, argument);
}

ItemResult CLibraryFolderNode::SaveBody(IWriteStream* stream, uint32_t argument) {
    std::string head;
    if (AppendName(*this, head) < 0) return E_FAIL;
    TextWriter(head).U8((m_disabled ? kBodyDisabled : 0) | (m_folderFlag ? kBodyFolderFlag : 0));
    STEP_OR_RETURN(WriteBytes(stream, head));
    return SaveMembers(*this, stream, argument);
}

ItemResult CLibraryFolderNode::LoadBody(IReadStream* stream, uint32_t argument) {
    std::string name;
    uint8_t flags = 0;
    STEP_OR_RETURN(ReadString(stream, &name));
    STEP_OR_RETURN(ReadU8(stream, &flags));
    CSelfHold<CMembershipPart> hold(*this);
    // The folder has no members yet, so a disabled one shows its place in the lists at once.
    m_disabled = m_orderDisabled = (flags & kBodyDisabled) != 0;
    m_folderFlag = (flags & kBodyFolderFlag) != 0;
    m_scanEnabled = false;
    SetText(PROP_NAME, CleanFolderName(name));
    if (IChildLink* link = Link()) link->Attach();
    const ItemResult r = LoadMembers(*this, stream, argument, false);
    m_scanEnabled = true;
    return r;
}

ItemResult CSharedFolder::SaveHeader(IWriteStream* stream) {
    std::string head;
    AppendString(head, m_path);
    TextWriter(head).U8(Recurse() ? 1 : 0);
    return WriteBytes(stream, head);
}

ItemResult CSharedFolder::LoadHeader(IReadStream* stream) {
    uint8_t recurse = 0;
    STEP_OR_RETURN(ReadString(stream, &m_path));
    STEP_OR_RETURN(ReadU8(stream, &recurse));
    SetRecurse(recurse != 0);
    return S_OK;
}

// ---- Files -----------------------------------------------------------------------------

ItemResult CLibraryFile::Save(IWriteStream* stream, uint32_t) {
    std::string element;
    element.reserve(96);
    TextWriter w(element);
    w.U8(kTagFile);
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
    std::string name, audio, video;
    uint32_t mediaState = 0;
    CLibraryFileInfo& i = m_info;
    STEP_OR_RETURN(ReadString(stream, &name));
    STEP_OR_RETURN(ReadU32(stream, &mediaState));
    STEP_OR_RETURN(ReadU64(stream, &i.fullSize));
    STEP_OR_RETURN(ReadU64(stream, &i.size));
    for (uint32_t& word : i.hash) STEP_OR_RETURN(ReadU32(stream, &word));
    STEP_OR_RETURN(ReadU32(stream, &i.duration));
    STEP_OR_RETURN(ReadU32(stream, &i.audioKbps));
    STEP_OR_RETURN(ReadU32(stream, &i.videoKbps));
    STEP_OR_RETURN(ReadString(stream, &audio, kMaxFormatText));
    STEP_OR_RETURN(ReadString(stream, &video, kMaxFormatText));
    STEP_OR_RETURN(ReadU32(stream, &i.sampleRate));
    STEP_OR_RETURN(ReadU32(stream, &i.width));
    STEP_OR_RETURN(ReadU32(stream, &i.height));
    STEP_OR_RETURN(ReadU32(stream, &i.flags));
    i.audioFormat.Assign(audio);
    i.videoFormat.Assign(video);
    CSelfHold<CMembershipPart> hold(*this);
    SetText(PROP_NAME, name);
    SetValue(PROP_MEDIA_STATE, mediaState);
    if (IChildLink* link = Link()) link->Attach();
    return S_OK;
}

// ---- Filetypes -------------------------------------------------------------------------

ItemResult CFolderFiletype::Save(IWriteStream* stream, uint32_t) {
    std::string element(1, static_cast<char>(kTagFolderFiletype));
    if (AppendName(*this, element) < 0) return E_FAIL;
    TextWriter(element).U32Le(m_flags);
    return WriteBytes(stream, element);
}

ItemResult CFolderFiletype::Load(IReadStream* stream, uint32_t) {
    std::string name;
    uint32_t flags = 0;
    STEP_OR_RETURN(ReadString(stream, &name));
    STEP_OR_RETURN(ReadU32(stream, &flags));
    CSelfHold<CMembershipPart> hold(*this);
    SetText(PROP_NAME, name);
    if (IChildLink* link = Link()) link->Attach();
    SetFlags(flags);
    return S_OK;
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
    std::string name;
    STEP_OR_RETURN(ReadString(stream, &name));
    STEP_OR_RETURN(ReadU32(stream, &m_minFileKb));
    STEP_OR_RETURN(ReadU32(stream, &m_minFiles));
    STEP_OR_RETURN(ReadU32(stream, &m_include));
    STEP_OR_RETURN(ReadU32(stream, &m_flags));
    CSelfHold<CMembershipPart> hold(*this);
    SetText(PROP_NAME, name);
    if (IChildLink* link = Link()) link->Attach();
    return S_OK;
}
