/*
 * Puts a file on the delete list as an entry that stands in for it. AddToDeleteFiles makes the
 * entry and Enlist ties it to the component and the file; from then on most property reads go
 * through to the file, and a sink passes the file's changes on as the entry's own. Whether the
 * entry is attached decides if it is on the list: it follows the file's own attached value, and a
 * cancel detaches it. The commands move the file to the trash or leave it alone, and a failed move
 * is kept as a text property of the entry.
 */
#include "library/DeleteFileEntry.h"

#include "core/FileOpsComponent.h"
#include "core/HeapObject.h"
#include "core/MenuModel.h"
#include "core/PartWalk.h"
#include "core/PropertyIds.h"
#include "library/LibraryCommands.h"
#include "library/LibraryFile.h"

// The entry's subscription to its file. A separate object, so the file's hold on its
// subscriber does not keep the entry alive; the entry cuts it when it goes.
class CDeleteFileEntry::CFileSink final
    : public CItemObject<CFileSink, CCountedSelf, IItemPropertySink, IEventSink> {
  public:
    explicit CFileSink(CDeleteFileEntry* owner) : m_owner(owner) {}
    // The owner pointer is not counted, so the entry clears it before it goes; later notifications
    // then do nothing and still answer S_OK.
    void Forget() { m_owner = nullptr; }

    ItemResult OnSourceClosed() override { return S_OK; }
    ItemResult GetSinkInfo(uint32_t* out) override {
        *out = 0;
        return S_OK;
    }
    ItemResult OnKeyedTextChanged(std::string_view, std::string_view, std::string_view) override {
        return S_OK;
    }
    ItemResult OnKeyedValueChanged(std::string_view, uint32_t, uint32_t) override { return S_OK; }
    ItemResult OnTextChanged(uint32_t id, std::string_view oldText,
                             std::string_view newText) override {
        if (m_owner) m_owner->FileTextChanged(id, oldText, newText);
        return S_OK;
    }
    ItemResult OnValueChanged(uint32_t id, uint32_t oldValue, uint32_t newValue) override {
        if (m_owner) m_owner->FileValueChanged(id, oldValue, newValue);
        return S_OK;
    }

  private:
    friend class CCountedSelf<CFileSink>;
    ~CFileSink() = default;
    CDeleteFileEntry* m_owner;
};

CDeleteFileEntry::CDeleteFileEntry() = default;

CDeleteFileEntry::~CDeleteFileEntry() {
    // Forget comes first, so that nothing the file sends while the connection is being cut reaches
    // an entry that is half destroyed.
    if (m_sink) {
        m_sink->Forget();
        m_sink->Release();
    }
    if (m_connection) m_connection->Disconnect();
}

ItemResult CDeleteFileEntry::QueryParts(const InterfaceId& id, void** out) {
    return WalkParts(
        WalkMapping::Plain, [&] { return CMembershipPart::QueryStep(id, out); },
        [&] {
            return AnswerInterfaces<IRowObject, IItemCommand, IItemMenu, IItemProperties>(this, id,
                                                                                          out);
        },
        [&] { return CEventSourcePart::QueryStep(id, out); });
}

bool CDeleteFileEntry::Enlist(IContainer& component, IObject* file) {
    ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(file);
    std::string path;
    // Checked before AddChild, so a file without a readable path leaves the component untouched.
    if (!props || props->GetText(PROP_PATH, &path) < 0) return false;
    if (component.AddChild(Node(), 0) < 0) return false;
    CSelfHold<CMembershipPart> hold(*this);
    // The path serves as the entry's name, the same text AddToDeleteFiles looks up before it makes
    // another entry.
    SetText(PROP_NAME, path);
    m_file = ItemPtr<IObject>::Share(file);
    m_fileProps = std::move(props);
    // Null when the file is some other kind of object; the delete command then reports a problem
    // instead of moving it.
    m_libraryFile = dynamic_cast<CLibraryFile*>(file);
    m_sink = new CFileSink(this);
    m_connection =
        AdviseSink(QueryPtr<IEventSource>(file).Get(), static_cast<IItemPropertySink*>(m_sink), 1);
    // Attached last, when the file, its properties and the sink are in place, so that an entry on
    // the list can already answer for its file.
    if (IChildLink* link = Link()) link->Attach();
    return true;
}

// Does nothing when the link is gone or already in the wanted state, so repeated calls cause no
// further attach or detach.
void CDeleteFileEntry::SetAttached(bool attached) {
    CSelfHold<CMembershipPart> hold(*this);
    IChildLink* link = Link();
    if (!link || link->IsAttached() == attached) return;
    if (attached)
        link->Attach();
    else
        link->Detach();
}

// ---- Properties ------------------------------------------------------------------------

ItemResult CDeleteFileEntry::GetTextByKey(std::string_view key, std::string* out) {
    return m_fileProps ? m_fileProps->GetTextByKey(key, out) : E_NOTIMPL;
}

// The name and the problem text are the entry's own; other texts are read from the file, and give
// E_NOTIMPL until Enlist has set it.
ItemResult CDeleteFileEntry::GetText(uint32_t id, std::string* out) {
    if (id == PROP_NAME) return GetNameStep(id, out);
    if (id == PROP_DELETE_PROBLEM) {
        *out = m_problem;
        return S_OK;
    }
    return m_fileProps ? m_fileProps->GetText(id, out) : E_NOTIMPL;
}

ItemResult CDeleteFileEntry::GetValueByKey(std::string_view key, uint32_t* out) {
    return m_fileProps ? m_fileProps->GetValueByKey(key, out) : E_NOTIMPL;
}

ItemResult CDeleteFileEntry::GetValue(uint32_t id, uint32_t* out) {
    // Tells whether the entry is on the list, not whether the file is attached where it belongs.
    if (id == PROP_ATTACHED) return GetAttachedStep(id, out);
    return m_fileProps ? m_fileProps->GetValue(id, out) : E_NOTIMPL;
}

ItemResult CDeleteFileEntry::StoreText(uint32_t id, std::string_view text, std::string* previous) {
    if (id == PROP_DELETE_PROBLEM) {
        *previous = std::exchange(m_problem, std::string(text));
        return S_OK;
    }
    // Only the name of its membership; the file's values are not the entry's to change.
    return StoreNameStep(id, text, previous);
}

// Old and new text are the same here: this tells the current value and marks no change.
void CDeleteFileEntry::ReplayOwnValues() {
    CLibraryItem::ReplayOwnValues();
    AnnounceText(PROP_DELETE_PROBLEM, m_problem, m_problem);
}

// The file's attached value is turned into the entry's own and not passed on: 1 to 0 detaches the
// entry, 0 to 1 attaches it, 1 to 1 does nothing. Other values are announced as they come.
void CDeleteFileEntry::FileValueChanged(uint32_t id, uint32_t oldValue, uint32_t newValue) {
    if (id == PROP_ATTACHED) {
        // A file unchecked, removed or moved away leaves the list; one checked again returns.
        if (oldValue != newValue) SetAttached(newValue != 0);
        return;
    }
    AnnounceValue(id, oldValue, newValue);
}

void CDeleteFileEntry::FileTextChanged(uint32_t id, std::string_view oldText,
                                       std::string_view newText) {
    // The entry's own name is its membership's: the file's new name does not rename it.
    if (id == PROP_NAME) return;
    AnnounceText(id, oldText, newText);
}

// ---- Menu and commands -----------------------------------------------------------------

ItemResult CDeleteFileEntry::BuildMenu(CMenuModel* menu, uint32_t, uint32_t, uint32_t,
                                       const Colour*) {
    // The check keeps the two items from being appended twice to a menu that already has them.
    if (menu && !menu->Has(kCmdDeleteAllFiles)) {
        menu->Append(kCmdDeleteAllFiles, "Delete All Files");
        menu->Append(kCmdCancelDelete, "Cancel Delete");
    }
    return S_OK;
}

ItemResult CDeleteFileEntry::Execute(IObject* host, uint32_t flags, uint32_t commandId) {
    CSelfHold<CMembershipPart> hold(*this);
    if (commandId == kCmdCancelDelete) {
        // Only the entry leaves the list; the file is not touched.
        SetAttached(false);
        return S_OK;
    }
    if (commandId == kCmdDeleteAllFiles) {
        // An entry off the list, for example after a cancel, must not have its file moved.
        if (!IsAttached()) return S_OK;
        std::string reason;
        if (!m_libraryFile) {
            // A failure is told through this property, as the command itself answers S_OK either
            // way. An empty reason gets a general text, so that the problem never looks like none.
            SetText(PROP_DELETE_PROBLEM, "Not a file of the library");
        } else if (!m_libraryFile->MoveToTrash(&reason)) {
            SetText(PROP_DELETE_PROBLEM, reason.empty() ? "The file was not moved" : reason);
        }
        // A moved file was unchecked, which took the entry off the list.
        return S_OK;
    }
    // Commands the entry does not know go to the file. Any answer from it but HANDLED becomes
    // E_NOTIMPL.
    ItemPtr<IItemCommand> command = QueryPtr<IItemCommand>(m_file.Get());
    if (command && command->Execute(host, flags, commandId) == HANDLED) return HANDLED;
    return E_NOTIMPL;
}

// Hands out the file behind the entry, not the entry itself; E_FAIL before a successful Enlist.
ItemResult CDeleteFileEntry::GetObject(IObject** out) {
    if (!m_file) return E_FAIL;
    HandOut(m_file.Get(), out);
    return S_OK;
}

// ---- Enlisting -------------------------------------------------------------------------

bool AddToDeleteFiles(IObject* file) {
    CFileOpsComponent* component = g_fileOpsComponent;
    ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(file);
    std::string path;
    if (!component || !props || props->GetText(PROP_PATH, &path) < 0) return false;
    // A path that already has a link counts as success and gets no second entry.
    if (component->FindLink(path)) return true;
    auto* entry = new CHeapObject<CDeleteFileEntry>();
    // Holds the new entry for the whole of Enlist, which can fail before the component has taken
    // it.
    ItemPtr<IObject> hold = ItemPtr<IObject>::Share(entry->Identity());
    return entry->Enlist(*component, file);
}
