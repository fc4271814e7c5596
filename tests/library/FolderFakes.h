#pragma once
// Small stand-ins around the folder classes: a member that records broadcasts, a folder
// filetype or library filetype, a root, and a folder walk that only counts. Built on the real
// library item base.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/HeapObject.h"
#include "core/ItemPtr.h"
#include "core/LibraryIds.h"
#include "core/PartWalk.h"
#include "core/PropertyIds.h"
#include "library/FiletypeListPart.h"
#include "library/FolderScan.h"
#include "library/LibraryItem.h"
#include "library/LibrarySums.h"

namespace foldertest {

struct ScanCounts {
    int rescans = 0;
    int cancels = 0;
};

class CountingScan : public ILibraryFolderScan {
  public:
    explicit CountingScan(ScanCounts* counts) : m_counts(counts) {}
    void Rescan() override { ++m_counts->rescans; }
    void Cancel() override { ++m_counts->cancels; }

  private:
    ScanCounts* m_counts;
};

// A plain member: its name and PROP_ATTACHED.
class MemberBase : public CLibraryItem {
  public:
    ItemResult QueryParts(const InterfaceId& id, void** out) {
        return WalkParts(
            WalkMapping::Plain, [&] { return CMembershipPart::QueryStep(id, out); },
            [&] { return AnswerInterfaces<IItemProperties>(this, id, out); },
            [&] { return CEventSourcePart::QueryStep(id, out); });
    }
    ItemResult GetText(uint32_t id, std::string* out) override { return GetNameStep(id, out); }
    ItemResult GetValue(uint32_t id, uint32_t* out) override { return GetAttachedStep(id, out); }
};

// A member that records the broadcasts of its container (keyed values as "ext old->new",
// values as "value id=new") and runs a hook inside each value broadcast.
class RecordingMemberBase : public MemberBase {
  public:
    std::vector<std::string> parentEvents;
    std::function<void()> onParentValue;

  protected:
    ItemResult ParentKeyedTextChanged(std::string_view key, uint32_t newValue,
                                      uint32_t oldValue) override {
        parentEvents.push_back(std::string(key.substr(3)) + " " + std::to_string(oldValue) + "->" +
                               std::to_string(newValue));
        return S_OK;
    }
    ItemResult ParentValueChanged(uint32_t id, uint32_t newValue, uint32_t) override {
        parentEvents.push_back("value " + std::to_string(id) + "=" + std::to_string(newValue));
        if (onParentValue) onParentValue();
        return S_OK;
    }
};
using RecordingMember = CHeapObject<RecordingMemberBase>;

// A filetype member: answers the per-extension keys it holds (recording the values passed
// in), its COL_SHARE_VALUE, and records the list texts its container broadcasts.
class FakeFiletypeBase : public MemberBase {
  public:
    ItemResult GetValue(uint32_t id, uint32_t* out) override {
        if (id == COL_SHARE_VALUE) {
            *out = shareValue;
            return S_OK;
        }
        return GetAttachedStep(id, out);
    }
    ItemResult GetValueByKey(std::string_view key, uint32_t* out) override {
        auto it = keys.find(std::string(key));
        if (it == keys.end()) return E_NOTIMPL;
        inValues.push_back(*out);
        *out = it->second;
        return S_OK;
    }
    // Changes the value of one key as a folder filetype does: announced under its key.
    void SetKey(const std::string& key, uint32_t value) {
        uint32_t old = keys[key];
        keys[key] = value;
        AnnounceKeyedValue(key, old, value);
    }
    // A library filetype whose name or parameters changed.
    void AnnounceChanged(std::string_view oldName, std::string_view newName) {
        AnnounceText(PROP_FILETYPE_CHANGED, oldName, newName);
    }

    std::map<std::string, uint32_t> keys;
    std::vector<uint32_t> inValues;
    uint32_t shareValue = 0;
    std::vector<std::string> listTexts;  // "old->new" of each PROP_FILETYPE_LIST broadcast

  protected:
    ItemResult ParentTextChanged(uint32_t id, std::string_view oldText,
                                 std::string_view newText) override {
        if (id == PROP_FILETYPE_LIST)
            listTexts.push_back(std::string(oldText) + "->" + std::string(newText));
        return S_OK;
    }
};
using FakeFiletype = CHeapObject<FakeFiletypeBase>;

// The library root as the folders see it: sums counted only from active folders (and a
// folder's totals added when it becomes active), per-extension values of its own that it
// broadcasts, PROP_FILETYPE_LIST of its filetype members and the filetype cascade.
class FakeRootBase : public CLibraryContainer {
  public:
    ItemResult QueryParts(const InterfaceId& id, void** out) {
        return WalkParts(
            WalkMapping::Plain, [&] { return CMembershipPart::QueryStep(id, out); },
            [&] { return CChildCollection::QueryStep(id, out); },
            [&] { return AnswerInterfaces<IItemProperties>(this, id, out); },
            [&] { return CEventSourcePart::QueryStep(id, out); });
    }
    ItemResult GetText(uint32_t id, std::string* out) override {
        return WalkParts(
            WalkMapping::Plain, [&] { return CFiletypeListPart::GetText(id, *this, Link(), out); },
            [&] { return GetNameStep(id, out); });
    }
    ItemResult GetValue(uint32_t id, uint32_t* out) override {
        return WalkParts(
            WalkMapping::Plain, [&] { return sums.GetValue(id, out); },
            [&] { return GetAttachedStep(id, out); });
    }
    ItemResult GetValueByKey(std::string_view key, uint32_t* out) override {
        auto it = keys.find(std::string(key));
        if (it == keys.end()) return E_NOTIMPL;
        *out = it->second;
        return S_OK;
    }
    CLibrarySums sums;
    std::map<std::string, uint32_t> keys;

  protected:
    ItemResult StoreValue(uint32_t id, uint32_t value, uint32_t* previous) override {
        return WalkParts(
            WalkMapping::Plain, [&] { return sums.StoreValue(id, value, previous); },
            [&] { return StoreAttachedStep(id, value, previous); });
    }
    ItemResult StoreKeyedValue(std::string_view key, uint32_t value, uint32_t* previous) override {
        uint32_t& slot = keys[std::string(key)];
        *previous = slot;
        slot = value;
        return S_OK;
    }
    void OnOwnKeyedValueChanged(std::string_view key, uint32_t oldValue,
                                uint32_t newValue) override {
        BroadcastKeyedText(key, newValue, oldValue);
    }
    void OnOwnTextChanged(uint32_t id, std::string_view oldText,
                          std::string_view newText) override {
        if (id == PROP_FILETYPE_LIST) BroadcastText(id, oldText, newText);
    }
    ItemResult OnMemberRelayText(IObject*, uint32_t id, std::string_view oldText,
                                 std::string_view newText) override {
        if (id == PROP_FILETYPE_CHANGED) AnnounceText(PROP_FILETYPE_LIST, oldText, newText);
        return S_OK;
    }
    ItemResult OnMemberRelayValue(IObject* member, uint32_t id, uint32_t oldValue,
                                  uint32_t newValue) override {
        if (id == PROP_ORDER) {
            if (newValue == kOrderFolder && oldValue != kOrderFolder)
                sums.AddMemberTotals(*this, member);
            return S_OK;
        }
        ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(member);
        uint32_t order = 0;
        if (props && props->GetValue(PROP_ORDER, &order) >= 0 && order == kOrderFolder)
            sums.AddMemberChange(*this, member, id, oldValue, newValue);
        return S_OK;
    }
    void OnMemberNoticeValue(IObject* item, uint32_t id, uint32_t oldValue,
                             uint32_t newValue) override {
        sums.NoticeShared(item, id, oldValue, newValue);
    }
    bool FanOutBeforePassOn() const override { return true; }
};
using FakeRoot = CHeapObject<FakeRootBase>;

}  // namespace foldertest
