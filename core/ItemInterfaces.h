#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/Canvas.h"

// The interfaces of the item object model. Every list row, the library tree and the core's
// components are objects that answer some of these; callers hold only interface pointers,
// obtained through QueryInterface, and keep objects alive by reference counts.
//
// Results are signed 32-bit; a negative value is a failure. Texts are byte strings.

using ItemResult = int32_t;

constexpr ItemResult S_OK = 0;
// Done, stop asking the other parts (commands, clicks, menus, saving); for SortChildren:
// nothing to do.
constexpr ItemResult HANDLED = 1;
constexpr ItemResult E_NOTIMPL = static_cast<ItemResult>(0x80004001u);
constexpr ItemResult E_NOINTERFACE = static_cast<ItemResult>(0x80004002u);
constexpr ItemResult E_FAIL = static_cast<ItemResult>(0x80004005u);

// 16 bytes in the usual layout of such ids (32-bit, two 16-bit and eight 8-bit fields).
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
// with *out set to null.
class IObject {
public:
    static constexpr InterfaceId kId = {
        0x2E8AFBC8, 0xEE78, 0x4899, {0xBD, 0x5C, 0x00, 0xF4, 0xE6, 0xD7, 0xDC, 0xB3}};
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
    virtual ItemResult QueryInterface(const InterfaceId& id, void** out) = 0;

protected:
    ~IObject() = default;
};

// Typed QueryInterface: Query(obj, &p) fills p with a reference.
template <class I>
ItemResult Query(IObject* obj, I** out) {
    return obj->QueryInterface(I::kId, reinterpret_cast<void**>(out));
}

// ---- Membership ----------------------------------------------------------------------

class IChild : public IObject {
public:
    static constexpr InterfaceId kId = {
        0x61F6C38C, 0x0B22, 0x47F1, {0x82, 0xEF, 0x34, 0xB7, 0xC1, 0x2B, 0x46, 0xB6}};
    // The container's identity with a reference; E_FAIL and null when not a member.
    virtual ItemResult GetParent(IObject** out) = 0;

protected:
    ~IChild() = default;
};

class ISibling : public IObject {
public:
    static constexpr InterfaceId kId = {
        0xC598477D, 0xB05D, 0x46CB, {0x8B, 0xC9, 0xDB, 0xE2, 0xC2, 0xD3, 0x4F, 0x37}};
    // Identity of the next member of the same container (borrowed), or null.
    virtual IObject* NextSibling() = 0;

protected:
    ~ISibling() = default;
};

// The member side of one membership; what a container holds.
class IChildNode : public IObject {
public:
    static constexpr InterfaceId kId = {
        0x4F363D86, 0x8B69, 0x4AAE, {0x80, 0xE6, 0x60, 0x2F, 0x7C, 0xC3, 0xFA, 0x9C}};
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
        0xF86CB9D1, 0x8FE9, 0x4BAA, {0xB4, 0x03, 0x3F, 0x70, 0xAB, 0x5C, 0xA0, 0x8E}};
    // Links the member, not attached; flags low byte nonzero puts it first, else last.
    virtual ItemResult AddChild(IChildNode* member, uint32_t flags) = 0;

protected:
    ~IContainer() = default;
};

class IContainerSort : public IObject {
public:
    static constexpr InterfaceId kId = {
        0xEEF59E84, 0x541B, 0x48B1, {0x95, 0x4D, 0x8A, 0x84, 0xD1, 0x87, 0xE5, 0x06}};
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
        0x47FDD8B2, 0xBEBD, 0x4A6A, {0xBE, 0xBC, 0x3F, 0x7C, 0x4A, 0xB6, 0x52, 0xB1}};
    // Detaches every member.
    virtual ItemResult Close() = 0;

protected:
    ~IClosable() = default;
};

class IChildLookup : public IObject {
public:
    static constexpr InterfaceId kId = {
        0xADF2BFD7, 0x380C, 0x4B2A, {0xB7, 0x89, 0x6E, 0x39, 0xF4, 0x58, 0xF5, 0x36}};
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
        0x427ECB90, 0x4DC0, 0x436B, {0x9C, 0x88, 0x80, 0xC9, 0x18, 0x5F, 0x28, 0xEB}};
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
        0x79F3FD2C, 0xDAAF, 0x419A, {0x8C, 0x56, 0xC0, 0x55, 0x0B, 0xDF, 0xFC, 0x4A}};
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
        0x095FCF94, 0x4507, 0x437D, {0xA8, 0x14, 0x13, 0x5A, 0xD5, 0xD0, 0x0B, 0xE3}};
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
        0xC0689585, 0xE834, 0x4011, {0x86, 0xFF, 0x57, 0xB0, 0x6F, 0xDE, 0xF0, 0x90}};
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
        0x4EB9CC5A, 0xA8C7, 0x4B29, {0xBB, 0x1D, 0xEB, 0x75, 0xB8, 0x9A, 0x84, 0xA4}};
    virtual ItemResult OnParentKeyedTextChanged(std::string_view key, uint32_t newValue,
                                                uint32_t oldValue) = 0;
    virtual ItemResult OnParentTextChanged(uint32_t id, std::string_view oldText,
                                           std::string_view newText) = 0;
    virtual ItemResult OnParentValueChanged(uint32_t id, uint32_t newValue,
                                            uint32_t oldValue) = 0;

protected:
    ~IParentEvents() = default;
};

class IRefreshSink : public IObject {
public:
    static constexpr InterfaceId kId = {
        0x4CC96417, 0x7674, 0x4166, {0x99, 0x7B, 0x5A, 0x49, 0xB5, 0x0F, 0x66, 0x4A}};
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
        0xAAC21315, 0x8433, 0x4109, {0x82, 0xCF, 0x39, 0x68, 0x22, 0x37, 0x17, 0xE5}};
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
        0x096B9F4C, 0x3D69, 0x4107, {0xAB, 0x08, 0xF1, 0xDB, 0x6E, 0xAA, 0xA7, 0xC5}};
    // sink: any interface of the subscriber; flags bit 0 runs an initial pass for the new
    // connection. 0 with the connection (a reference) in *out.
    virtual ItemResult Advise(IObject* sink, uint32_t flags, IConnection** out) = 0;

protected:
    ~IEventSource() = default;
};

class IConnection : public IObject {
public:
    static constexpr InterfaceId kId = {
        0xD02D2AA9, 0x7167, 0x4CC7, {0xA6, 0xE9, 0xFF, 0x71, 0x20, 0xEE, 0x8E, 0x53}};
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
        0x17F302DC, 0xA550, 0x4E76, {0x9B, 0xB3, 0x30, 0x8A, 0x52, 0x2F, 0xE7, 0x9A}};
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
        0x6588C985, 0xB816, 0x4BEE, {0xB0, 0xD1, 0x05, 0x78, 0x17, 0xA7, 0x24, 0x84}};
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
        0x97A3D8AB, 0xE902, 0x43D1, {0x81, 0x05, 0x26, 0x42, 0x1C, 0x34, 0xA5, 0x3D}};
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
        0xD81160F0, 0xF70C, 0x4141, {0x9B, 0xA1, 0x2A, 0xD8, 0xCF, 0xF2, 0x1C, 0xDF}};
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
        0x96E3C6B1, 0x47A2, 0x4930, {0xAA, 0xF8, 0x8C, 0x35, 0xE1, 0x5A, 0x10, 0x91}};
    // E_FAIL when no row has that index; *item carries a reference.
    virtual ItemResult GetRow(int32_t* index, IObject** item, uint32_t* level,
                              uint32_t* lineBits) = 0;

protected:
    ~IRowSource() = default;
};

class IRowObject : public IObject {
public:
    static constexpr InterfaceId kId = {
        0x3293E685, 0x28C5, 0x4CC8, {0x97, 0x13, 0x79, 0xB1, 0x97, 0xB9, 0x16, 0xBA}};
    // The row's data object with a reference; E_FAIL when it has none.
    virtual ItemResult GetObject(IObject** out) = 0;

protected:
    ~IRowObject() = default;
};

// spans and displayIds have kMaxColumns entries; colours has kColourTableSize.
class IItemPaint : public IObject {
public:
    static constexpr InterfaceId kId = {
        0xA0C09203, 0x27DE, 0x4AEF, {0x9C, 0x9F, 0x95, 0x79, 0xBB, 0x7B, 0x96, 0x41}};
    virtual ItemResult PaintRow(IObject* host, ICanvas* canvas, const Rect& row, int32_t index,
                                uint32_t state, ColumnSpan* spans, const uint32_t* displayIds,
                                uint32_t viewKind, const Colour* colours) = 0;

protected:
    ~IItemPaint() = default;
};

class ICellPaint : public IObject {
public:
    static constexpr InterfaceId kId = {
        0x55F46B7E, 0xBF0E, 0x455A, {0xB6, 0xD4, 0x20, 0x94, 0x22, 0x02, 0xE3, 0xD2}};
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
        0x84C60728, 0xBF4C, 0x4F42, {0x93, 0x90, 0x6D, 0x52, 0x97, 0xD1, 0x45, 0x6A}};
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
        0xE20B5BAE, 0xAD37, 0x4394, {0x88, 0x24, 0x9C, 0xA7, 0x9F, 0x7A, 0xB1, 0x14}};
    virtual ItemResult OnCellClick(IObject* host, uint32_t kind, Point point, Rect* cell,
                                   int32_t index, uint32_t displayId, uint32_t viewKind,
                                   const Colour* colours) = 0;

protected:
    ~ICellClick() = default;
};

class IItemMenu : public IObject {
public:
    static constexpr InterfaceId kId = {
        0x9D8AD42F, 0x7706, 0x4D85, {0x9F, 0x74, 0x6B, 0x9D, 0xC8, 0xB5, 0xBF, 0x49}};
    virtual ItemResult BuildMenu(CMenuModel* menu, uint32_t flags, uint32_t context,
                                 uint32_t viewKind, const Colour* colours) = 0;

protected:
    ~IItemMenu() = default;
};

class IItemCommand : public IObject {
public:
    static constexpr InterfaceId kId = {
        0x04525538, 0x20D6, 0x4AE0, {0xAB, 0xC8, 0xE9, 0x19, 0x73, 0x97, 0x66, 0x6D}};
    virtual ItemResult Execute(IObject* host, uint32_t flags, uint32_t commandId) = 0;

protected:
    ~IItemCommand() = default;
};

class ICellEditor : public IObject {
public:
    static constexpr InterfaceId kId = {
        0x814F0116, 0xEEA7, 0x404C, {0xA4, 0xE0, 0x5B, 0xDC, 0x6E, 0x79, 0xE2, 0x40}};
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
        0xA71A93B4, 0xEC3B, 0x4AF3, {0x8E, 0x89, 0xF9, 0x99, 0xD1, 0x34, 0x5D, 0x02}};
    virtual ItemResult ShowContextMenu(Point clientPoint, uint32_t parameter) = 0;
    virtual ItemResult PostCommand(uint32_t id) = 0;
    virtual ItemResult RunDefaultAction(uint32_t parameter) = 0;

protected:
    ~IViewCommands() = default;
};

class IViewCompare : public IObject {
public:
    static constexpr InterfaceId kId = {
        0x8567AE33, 0x8792, 0x4E6D, {0x87, 0x0C, 0xB3, 0xE5, 0x43, 0xBC, 0x36, 0x38}};
    // Nonzero keeps a after b when a sort merges a later a against an earlier b.
    virtual int32_t Less(IObject* a, IObject* b) = 0;

protected:
    ~IViewCompare() = default;
};

class IWindowHost : public IObject {
public:
    static constexpr InterfaceId kId = {
        0xE12996B2, 0x7B54, 0x4307, {0xA2, 0x4A, 0x2A, 0x21, 0x50, 0x58, 0x91, 0x75}};
    virtual ItemResult OpenNamedWindow(std::string_view panelName, std::string_view argument) = 0;

protected:
    ~IWindowHost() = default;
};

class IWindowHostProvider : public IObject {
public:
    static constexpr InterfaceId kId = {
        0xFA3F8D98, 0x9C00, 0x4DEE, {0xA4, 0xFE, 0xC5, 0xD0, 0x7C, 0x4E, 0x4B, 0xA7}};
    virtual ItemResult GetWindowHost(IWindowHost** out) = 0;

protected:
    ~IWindowHostProvider() = default;
};

// ---- Library services ----------------------------------------------------------------

class IPathLookup : public IObject {
public:
    static constexpr InterfaceId kId = {
        0x30E20B8A, 0x58C6, 0x43C2, {0x9C, 0xF5, 0xCF, 0x91, 0xD1, 0x9F, 0x4D, 0xFA}};
    virtual ItemResult FindByPath(std::string_view path, IObject** out) = 0;

protected:
    ~IPathLookup() = default;
};

class IPersistSave : public IObject {
public:
    static constexpr InterfaceId kId = {
        0xC95AD2BC, 0xE4B7, 0x4C85, {0xB8, 0x3F, 0x88, 0x85, 0x4F, 0x62, 0x7A, 0x1F}};
    virtual ItemResult Save(IWriteStream* stream, uint32_t argument) = 0;

protected:
    ~IPersistSave() = default;
};

class IPersistLoad : public IObject {
public:
    static constexpr InterfaceId kId = {
        0x188A6050, 0x5149, 0x4DCB, {0x93, 0x0C, 0x0E, 0x6E, 0x05, 0xD6, 0x19, 0xE1}};
    virtual ItemResult Load(IReadStream* stream, uint32_t argument) = 0;

protected:
    ~IPersistLoad() = default;
};

class IReadStream : public IObject {
public:
    static constexpr InterfaceId kId = {
        0xDD6E7192, 0x46B5, 0x4F68, {0x90, 0xDF, 0x17, 0x4F, 0xB5, 0x77, 0x43, 0x7E}};
    // *length in: wanted, out: read; HANDLED on a short read.
    virtual ItemResult Read(void* buffer, uint32_t* length) = 0;

protected:
    ~IReadStream() = default;
};

class IWriteStream : public IObject {
public:
    static constexpr InterfaceId kId = {
        0xCD06FCAC, 0x8AE8, 0x43CC, {0xAE, 0x66, 0x36, 0xAE, 0xD0, 0xE2, 0xEF, 0x7A}};
    virtual ItemResult Write(const void* buffer, uint32_t length) = 0;

protected:
    ~IWriteStream() = default;
};

// Asked for by the library's folder scanners; no class answers it.
class IFileInfoSource : public IObject {
public:
    static constexpr InterfaceId kId = {
        0xCD689018, 0x4BF6, 0x4105, {0x8F, 0x0A, 0xCF, 0x70, 0xD2, 0x09, 0xD0, 0x35}};

protected:
    ~IFileInfoSource() = default;
};
