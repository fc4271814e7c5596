#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/Canvas.h"
#include "core/ResultCodes.h"

// The interfaces of the item object model. Every list row, the library tree and the core's
// components are objects that answer some of these; callers hold only interface pointers,
// obtained through QueryInterface, and keep objects alive by reference counts.
//
// Results are signed 32-bit; a negative value is a failure. Texts are byte strings.

// 16 bytes in the usual layout of such ids (32-bit, two 16-bit and eight 8-bit fields). The
// values are this program's own; they never leave the process.
struct InterfaceId {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
static_assert(sizeof(InterfaceId) == 16);

// Compared as four 32-bit words.
inline bool operator==(const InterfaceId& a, const InterfaceId& b) {
    uint32_t x[4];
    uint32_t y[4];
    std::memcpy(x, &a, sizeof x);
    std::memcpy(y, &b, sizeof y);
    return x[0] == y[0] && x[1] == y[1] && x[2] == y[2] && x[3] == y[3];
}

class ICanvas;
class CMenuModel;
class IChildLink;
class IConnection;
class IViewCompare;
class IWindowHost;
class IReadStream;
class IWriteStream;

// Base of every interface. AddRef and Release answer the new count (Release 0 when the
// object went away); QueryInterface answers 0 with a reference in *out, or E_NOINTERFACE
// with *out set to null. Callers ask through QueryPtr (core/ItemPtr.h), which takes the id
// from the interface type.
class IObject {
  public:
    static constexpr InterfaceId kId = {
        0x9B9EFFFB, 0x6C9E, 0x4EB7, {0x99, 0x50, 0x0C, 0xD0, 0x59, 0xAA, 0x2A, 0x79}};
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
    virtual ItemResult QueryInterface(const InterfaceId& id, void** out) = 0;

  protected:
    ~IObject() = default;
};

// ---- Membership ----------------------------------------------------------------------

class IChild : public IObject {
  public:
    static constexpr InterfaceId kId = {
        0xB7D19D34, 0x2D7B, 0x4862, {0xA3, 0x03, 0xBD, 0x56, 0x7E, 0x72, 0x77, 0x7E}};
    // The container's identity with a reference; E_FAIL and null when not a member.
    virtual ItemResult GetParent(IObject** out) = 0;

  protected:
    ~IChild() = default;
};

class ISibling : public IObject {
  public:
    static constexpr InterfaceId kId = {
        0xF835161F, 0xABEE, 0x4980, {0xAA, 0x2F, 0x68, 0x96, 0xE8, 0xD1, 0xFD, 0x78}};
    // Identity of the next member of the same container (borrowed), or null.
    virtual IObject* NextSibling() = 0;

  protected:
    ~ISibling() = default;
};

// The member side of one membership; what a container holds.
class IChildNode : public IObject {
  public:
    static constexpr InterfaceId kId = {
        0x345171C5, 0x1C92, 0x467B, {0x80, 0xFF, 0xE4, 0x02, 0x22, 0xA7, 0xDA, 0x25}};
    // Keeps the link without a reference, first giving up the previous one.
    virtual ItemResult SetLink(IChildLink* link) = 0;
    virtual ItemResult OnAttached() = 0;
    virtual ItemResult OnDetached() = 0;
    // The member's identity, borrowed.
    virtual IObject* GetObject() = 0;

  protected:
    ~IChildNode() = default;
};

class IContainer : public IObject {
  public:
    static constexpr InterfaceId kId = {
        0x79C8F563, 0xDC29, 0x4C83, {0xB3, 0x2D, 0x5F, 0x60, 0x3C, 0x07, 0xA6, 0xBC}};
    // Links the member, not attached; flags low byte nonzero puts it first, else last.
    virtual ItemResult AddChild(IChildNode* member, uint32_t flags) = 0;

  protected:
    ~IContainer() = default;
};

class IContainerSort : public IObject {
  public:
    static constexpr InterfaceId kId = {
        0xE2403F6D, 0xA5BF, 0x4EB2, {0xB7, 0x43, 0x1F, 0xF5, 0x2A, 0xB9, 0x22, 0x33}};
    // 0 sorted, HANDLED when there was nothing to do; force low byte nonzero sorts anyway.
    virtual ItemResult SortChildren(IViewCompare* comparer, uint32_t force) = 0;

  protected:
    ~IContainerSort() = default;
};
// The library's parts call the same interface by this name.
using IContainerRemove = IContainerSort;

class IClosable : public IObject {
  public:
    static constexpr InterfaceId kId = {
        0xAEB061AA, 0x63B8, 0x47D4, {0xBD, 0x04, 0xBE, 0xBB, 0x09, 0xF5, 0xDB, 0x96}};
    // Detaches every member.
    virtual ItemResult Close() = 0;

  protected:
    ~IClosable() = default;
};

class IChildLookup : public IObject {
  public:
    static constexpr InterfaceId kId = {
        0xA82B4329, 0xB9FE, 0x4293, {0x92, 0x52, 0x6C, 0x10, 0x8D, 0x37, 0x50, 0x0F}};
    // The member named exactly so (the one named last of several) with a reference;
    // E_FAIL, *out untouched, when there is none.
    virtual ItemResult FindChild(std::string_view name, IObject** out) = 0;

  protected:
    ~IChildLookup() = default;
};

// The link a container keeps for each member. Pointers it answers are borrowed.
class IChildLink : public IObject {
  public:
    static constexpr InterfaceId kId = {
        0xFACAA16B, 0xCE6F, 0x4751, {0x89, 0x6F, 0x93, 0xE7, 0xBD, 0x0E, 0xBB, 0xC8}};
    virtual ItemResult MoveUp() = 0;
    virtual ItemResult MoveDown() = 0;
    virtual IChildLink* GetNext() = 0;
    virtual ItemResult Unlink() = 0;
    virtual ItemResult Attach() = 0;
    virtual ItemResult Detach() = 0;
    virtual bool IsAttached() = 0;
    virtual IObject* GetObject() = 0;
    virtual IObject* GetContainer() = 0;
    virtual ItemResult MoveFirst() = 0;
    virtual ItemResult MoveLast() = 0;
    virtual IChildLink* NextNamed() = 0;

  protected:
    ~IChildLink() = default;
};

// A member's own property changes, upward to its container. A member calls the operation
// of IChildLinkRelay first (the container's own reactions), then the same one of
// IChildLinkNotify (the container's watchers).
class IChildLinkRelay : public IObject {
  public:
    static constexpr InterfaceId kId = {
        0x371A500F, 0x6A1E, 0x4290, {0xB5, 0xAB, 0x83, 0xA8, 0xB0, 0x1E, 0x59, 0xF1}};
    virtual ItemResult RelayKeyedText(IObject* member, std::string_view key,
                                      std::string_view oldText, std::string_view newText) = 0;
    virtual ItemResult RelayKeyedValue(IObject* member, std::string_view key, uint32_t oldValue,
                                       uint32_t newValue) = 0;
    virtual ItemResult RelayText(IObject* member, uint32_t id, std::string_view oldText,
                                 std::string_view newText) = 0;
    virtual ItemResult RelayValue(IObject* member, uint32_t id, uint32_t oldValue,
                                  uint32_t newValue) = 0;

  protected:
    ~IChildLinkRelay() = default;
};

class IChildLinkNotify : public IObject {
  public:
    static constexpr InterfaceId kId = {
        0x24059752, 0x60EC, 0x4E94, {0xAF, 0x41, 0xCF, 0xFA, 0xC5, 0x07, 0xC1, 0x6E}};
    virtual ItemResult NotifyKeyedText(IObject* member, std::string_view key,
                                       std::string_view oldText, std::string_view newText) = 0;
    virtual ItemResult NotifyKeyedValue(IObject* member, std::string_view key, uint32_t oldValue,
                                        uint32_t newValue) = 0;
    virtual ItemResult NotifyText(IObject* member, uint32_t id, std::string_view oldText,
                                  std::string_view newText) = 0;
    virtual ItemResult NotifyValue(IObject* member, uint32_t id, uint32_t oldValue,
                                   uint32_t newValue) = 0;

  protected:
    ~IChildLinkNotify() = default;
};

class IChildName : public IObject {
  public:
    static constexpr InterfaceId kId = {
        0xBA332A5A, 0xA97B, 0x4DD3, {0xAD, 0xA1, 0x24, 0xA3, 0x96, 0x96, 0x11, 0x56}};
    // Enters the name in the container's name index (newest first among equal names).
    virtual ItemResult SetName(std::string_view name) = 0;
    // E_FAIL when the member has no name.
    virtual ItemResult GetName(std::string* out) = 0;

  protected:
    ~IChildName() = default;
};

// A container's own changes, told to each of its members. Values travel new before old,
// as the senders pass them; the keyed form carries a per-key value.
class IParentEvents : public IObject {
  public:
    static constexpr InterfaceId kId = {
        0x51515D2C, 0x187C, 0x4A10, {0x99, 0xCE, 0x67, 0x58, 0xF0, 0x59, 0x93, 0xCA}};
    virtual ItemResult OnParentKeyedTextChanged(std::string_view key, uint32_t newValue,
                                                uint32_t oldValue) = 0;
    virtual ItemResult OnParentTextChanged(uint32_t id, std::string_view oldText,
                                           std::string_view newText) = 0;
    virtual ItemResult OnParentValueChanged(uint32_t id, uint32_t newValue, uint32_t oldValue) = 0;

  protected:
    ~IParentEvents() = default;
};

class IRefreshSink : public IObject {
  public:
    static constexpr InterfaceId kId = {
        0xBD106C67, 0x1AA3, 0x45AC, {0xA7, 0x5E, 0x9E, 0xCC, 0x63, 0x75, 0xB7, 0xC1}};
    // Announce the present state again (to watchers in their initial pass).
    virtual ItemResult OnRefresh() = 0;

  protected:
    ~IRefreshSink() = default;
};

// ---- Properties ----------------------------------------------------------------------

// Numbered (and keyed) properties. Gets leave *out unwritten unless they answer 0; sets
// answer E_NOTIMPL when no part owns the id and E_FAIL when the owner refuses.
class IItemProperties : public IObject {
  public:
    static constexpr InterfaceId kId = {
        0xF4444E6B, 0xB95B, 0x47E1, {0xA3, 0x85, 0x92, 0x5F, 0x19, 0xB5, 0x7B, 0x8F}};
    virtual ItemResult GetTextByKey(std::string_view key, std::string* out) = 0;
    virtual ItemResult GetText(uint32_t id, std::string* out) = 0;
    virtual ItemResult GetValueByKey(std::string_view key, uint32_t* out) = 0;
    virtual ItemResult GetValue(uint32_t id, uint32_t* out) = 0;
    virtual ItemResult SetValue(uint32_t id, uint32_t value) = 0;
    virtual ItemResult SetText(uint32_t id, std::string_view text) = 0;
    virtual ItemResult SetValueByKey(std::string_view key, uint32_t value) = 0;
    virtual ItemResult SetTextByKey(std::string_view key, std::string_view text) = 0;

  protected:
    ~IItemProperties() = default;
};

// ---- Events --------------------------------------------------------------------------

class IEventSource : public IObject {
  public:
    static constexpr InterfaceId kId = {
        0x9A8342F2, 0xA76B, 0x4E1A, {0xBB, 0x9F, 0xE2, 0x70, 0x56, 0x88, 0x29, 0x14}};
    // sink: any interface of the subscriber; flags bit 0 runs an initial pass for the new
    // connection. 0 with the connection (a reference) in *out.
    virtual ItemResult Advise(IObject* sink, uint32_t flags, IConnection** out) = 0;

  protected:
    ~IEventSource() = default;
};

class IConnection : public IObject {
  public:
    static constexpr InterfaceId kId = {
        0xA16A635C, 0x1D72, 0x4EB6, {0x92, 0x77, 0x8A, 0xB6, 0x67, 0x6C, 0x91, 0xC5}};
    // Ends the subscription; harmless when repeated or after the source went away.
    virtual ItemResult Disconnect() = 0;
    // The source's identity with a reference; E_FAIL once disconnected or orphaned.
    virtual ItemResult GetSource(IObject** out) = 0;

  protected:
    ~IConnection() = default;
};

class IEventSink : public IObject {
  public:
    static constexpr InterfaceId kId = {
        0x7C85E5D3, 0x213C, 0x4CE8, {0x8B, 0xC8, 0x39, 0x9D, 0xAC, 0x84, 0x9E, 0xEE}};
    // The source is going away; the subscriber releases its connection without Disconnect.
    virtual ItemResult OnSourceClosed() = 0;
    virtual ItemResult GetSinkInfo(uint32_t* out) = 0;

  protected:
    ~IEventSink() = default;
};

// Changes anywhere in a subtree; item is the changed object's identity.
class IPropertySink : public IEventSink {
  public:
    static constexpr InterfaceId kId = {
        0x460B4614, 0x7609, 0x41EC, {0xA6, 0x1D, 0x64, 0x0B, 0x0D, 0x2C, 0x53, 0x0F}};
    virtual ItemResult OnItemKeyedTextChanged(IObject* item, std::string_view key,
                                              std::string_view oldText,
                                              std::string_view newText) = 0;
    virtual ItemResult OnItemKeyedValueChanged(IObject* item, std::string_view key,
                                               uint32_t oldValue, uint32_t newValue) = 0;
    virtual ItemResult OnItemTextChanged(IObject* item, uint32_t id, std::string_view oldText,
                                         std::string_view newText) = 0;
    virtual ItemResult OnItemValueChanged(IObject* item, uint32_t id, uint32_t oldValue,
                                          uint32_t newValue) = 0;

  protected:
    ~IPropertySink() = default;
};

// Changes of one object.
class IItemPropertySink : public IEventSink {
  public:
    static constexpr InterfaceId kId = {
        0x8A436909, 0xCC8D, 0x40C5, {0xA4, 0xA7, 0x8E, 0x52, 0x8B, 0x1A, 0xE3, 0x1E}};
    virtual ItemResult OnKeyedTextChanged(std::string_view key, std::string_view oldText,
                                          std::string_view newText) = 0;
    virtual ItemResult OnKeyedValueChanged(std::string_view key, uint32_t oldValue,
                                           uint32_t newValue) = 0;
    virtual ItemResult OnTextChanged(uint32_t id, std::string_view oldText,
                                     std::string_view newText) = 0;
    virtual ItemResult OnValueChanged(uint32_t id, uint32_t oldValue, uint32_t newValue) = 0;

  protected:
    ~IItemPropertySink() = default;
};

// Members attached to and detached from a container.
class IMemberSink : public IEventSink {
  public:
    static constexpr InterfaceId kId = {
        0xB7B5FBB3, 0xB663, 0x422B, {0xBC, 0xE4, 0xF7, 0x02, 0xBA, 0xFE, 0xAF, 0x71}};
    virtual ItemResult OnMemberAttached(IObject* member) = 0;
    virtual ItemResult OnMemberDetached(IObject* member) = 0;

  protected:
    ~IMemberSink() = default;
};
// The library's lists call the same interface by this name.
using IRemovalSink = IMemberSink;

// ---- Rows, painting, menus, commands -------------------------------------------------

class IRowSource : public IObject {
  public:
    static constexpr InterfaceId kId = {
        0xF3C0C5D6, 0x736F, 0x450E, {0x80, 0x91, 0xFC, 0x3F, 0x9F, 0xE0, 0x4B, 0xAC}};
    // E_FAIL when no row has that index; *item carries a reference.
    virtual ItemResult GetRow(int32_t* index, IObject** item, uint32_t* level,
                              uint32_t* lineBits) = 0;

  protected:
    ~IRowSource() = default;
};

class IRowObject : public IObject {
  public:
    static constexpr InterfaceId kId = {
        0x080F2F41, 0x9187, 0x4401, {0x9E, 0x64, 0x91, 0xB1, 0xFB, 0x3F, 0x97, 0x4F}};
    // The row's data object with a reference; E_FAIL when it has none.
    virtual ItemResult GetObject(IObject** out) = 0;

  protected:
    ~IRowObject() = default;
};

// spans and displayIds have kMaxColumns entries; colours has kColourTableSize.
class IItemPaint : public IObject {
  public:
    static constexpr InterfaceId kId = {
        0xD1FCC6E4, 0xA582, 0x4919, {0xAE, 0xED, 0x19, 0x11, 0x43, 0xF0, 0x2F, 0xEE}};
    virtual ItemResult PaintRow(IObject* host, ICanvas* canvas, const Rect& row, int32_t index,
                                uint32_t state, ColumnSpan* spans, const uint32_t* displayIds,
                                uint32_t viewKind, const Colour* colours) = 0;

  protected:
    ~IItemPaint() = default;
};

class ICellPaint : public IObject {
  public:
    static constexpr InterfaceId kId = {
        0x42651048, 0x9F5A, 0x452C, {0x99, 0xA2, 0x7C, 0xE3, 0x25, 0x6A, 0x44, 0xA2}};
    // Parts may move cell->left; E_NOTIMPL leaves the cell to the next part.
    virtual ItemResult PaintCell(IObject* host, ICanvas* canvas, Rect* cell, int32_t index,
                                 uint32_t state, uint32_t displayId, uint32_t viewKind,
                                 const Colour* colours) = 0;

  protected:
    ~ICellPaint() = default;
};

class IItemClick : public IObject {
  public:
    static constexpr InterfaceId kId = {
        0x0370CC5D, 0xE8ED, 0x433A, {0xB0, 0x6B, 0x5A, 0x8C, 0x78, 0x50, 0x5C, 0x9F}};
    // kind: 1 left button down, 2 right button down, 3 left double-click.
    virtual ItemResult OnRowClick(IObject* host, uint32_t kind, Point point, const Rect& row,
                                  int32_t index, ColumnSpan* spans, const uint32_t* displayIds,
                                  uint32_t viewKind, const Colour* colours) = 0;

  protected:
    ~IItemClick() = default;
};

class ICellClick : public IObject {
  public:
    static constexpr InterfaceId kId = {
        0xCD7C0818, 0x87F1, 0x4DDF, {0x89, 0x43, 0xE6, 0x95, 0x00, 0xBA, 0x66, 0xB4}};
    virtual ItemResult OnCellClick(IObject* host, uint32_t kind, Point point, Rect* cell,
                                   int32_t index, uint32_t displayId, uint32_t viewKind,
                                   const Colour* colours) = 0;

  protected:
    ~ICellClick() = default;
};

class IItemMenu : public IObject {
  public:
    static constexpr InterfaceId kId = {
        0xF341A27C, 0xAD17, 0x4AA0, {0xA4, 0x07, 0x45, 0xA9, 0x15, 0x60, 0xA8, 0xD6}};
    virtual ItemResult BuildMenu(CMenuModel* menu, uint32_t flags, uint32_t context,
                                 uint32_t viewKind, const Colour* colours) = 0;

  protected:
    ~IItemMenu() = default;
};

class IItemCommand : public IObject {
  public:
    static constexpr InterfaceId kId = {
        0x33BE7452, 0x2017, 0x45D3, {0x90, 0x6D, 0x02, 0x60, 0xE2, 0xCB, 0x62, 0x41}};
    virtual ItemResult Execute(IObject* host, uint32_t flags, uint32_t commandId) = 0;

  protected:
    ~IItemCommand() = default;
};

class ICellEditor : public IObject {
  public:
    static constexpr InterfaceId kId = {
        0x04A512FD, 0x97F7, 0x4F67, {0xA0, 0x18, 0x40, 0x13, 0xCD, 0xF6, 0xA0, 0xCB}};
    virtual ItemResult BeginEdit(IObject* item, uint32_t columnId, uint32_t editTextId,
                                 uint32_t commitTextId) = 0;
    virtual ItemResult PlaceEditor(IObject* item, uint32_t columnId, const Rect& cell) = 0;
    virtual ItemResult EndEdit(IObject* item) = 0;

  protected:
    ~ICellEditor() = default;
};

class IViewCommands : public IObject {
  public:
    static constexpr InterfaceId kId = {
        0xC8A09748, 0xA0FD, 0x4092, {0x8A, 0x0C, 0x17, 0x8F, 0xC9, 0xCC, 0x3C, 0xA9}};
    virtual ItemResult ShowContextMenu(Point clientPoint, uint32_t parameter) = 0;
    virtual ItemResult PostCommand(uint32_t id) = 0;
    virtual ItemResult RunDefaultAction(uint32_t parameter) = 0;

  protected:
    ~IViewCommands() = default;
};

class IViewCompare : public IObject {
  public:
    static constexpr InterfaceId kId = {
        0xD3FE167F, 0xA374, 0x4131, {0xBD, 0x1A, 0xFD, 0x24, 0x13, 0x49, 0x92, 0x98}};
    // Nonzero keeps a after b when a sort merges a later a against an earlier b.
    virtual int32_t Less(IObject* a, IObject* b) = 0;

  protected:
    ~IViewCompare() = default;
};

class IWindowHost : public IObject {
  public:
    static constexpr InterfaceId kId = {
        0xF1202BD1, 0xBE9D, 0x4D24, {0x9C, 0x23, 0x6C, 0xF2, 0x72, 0x6F, 0xA7, 0xEA}};
    virtual ItemResult OpenNamedWindow(std::string_view panelName, std::string_view argument) = 0;

  protected:
    ~IWindowHost() = default;
};

class IWindowHostProvider : public IObject {
  public:
    static constexpr InterfaceId kId = {
        0x56B08B28, 0x5D72, 0x4F73, {0x94, 0x61, 0x8B, 0x89, 0x7E, 0xD4, 0xDA, 0x97}};
    virtual ItemResult GetWindowHost(IWindowHost** out) = 0;

  protected:
    ~IWindowHostProvider() = default;
};

// ---- Library services ----------------------------------------------------------------

class IPathLookup : public IObject {
  public:
    static constexpr InterfaceId kId = {
        0x373287AB, 0x02CE, 0x4235, {0xA8, 0x97, 0xAA, 0x6A, 0x73, 0x6D, 0xD6, 0xC7}};
    virtual ItemResult FindByPath(std::string_view path, IObject** out) = 0;

  protected:
    ~IPathLookup() = default;
};

class IPersistSave : public IObject {
  public:
    static constexpr InterfaceId kId = {
        0x55AB7CBC, 0x3273, 0x4624, {0xA3, 0x22, 0x9F, 0xC8, 0x6E, 0x93, 0x2B, 0x69}};
    virtual ItemResult Save(IWriteStream* stream, uint32_t argument) = 0;

  protected:
    ~IPersistSave() = default;
};

class IPersistLoad : public IObject {
  public:
    static constexpr InterfaceId kId = {
        0x9DA3ED7A, 0xF40A, 0x43FD, {0x96, 0xB3, 0xC4, 0xE7, 0x7A, 0x02, 0x90, 0xD0}};
    virtual ItemResult Load(IReadStream* stream, uint32_t argument) = 0;

  protected:
    ~IPersistLoad() = default;
};

class IReadStream : public IObject {
  public:
    static constexpr InterfaceId kId = {
        0x788FBFC8, 0xF8B2, 0x4B35, {0xBB, 0x63, 0xA7, 0x17, 0x94, 0xCF, 0xE9, 0x7C}};
    // *length in: wanted, out: read; HANDLED on a short read.
    virtual ItemResult Read(void* buffer, uint32_t* length) = 0;

  protected:
    ~IReadStream() = default;
};

class IWriteStream : public IObject {
  public:
    static constexpr InterfaceId kId = {
        0x2270ED95, 0x8100, 0x472A, {0xA9, 0xEE, 0xAB, 0xDE, 0xBE, 0xFC, 0x2D, 0x50}};
    virtual ItemResult Write(const void* buffer, uint32_t length) = 0;

  protected:
    ~IWriteStream() = default;
};

// Asked for by the library's folder scanners; no class answers it.
class IFileInfoSource : public IObject {
  public:
    static constexpr InterfaceId kId = {
        0xD696868E, 0x3AB7, 0x409F, {0xB2, 0x86, 0x7A, 0x0E, 0xA5, 0x3B, 0x99, 0x5A}};

  protected:
    ~IFileInfoSource() = default;
};
