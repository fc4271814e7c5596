#pragma once
#include "core/ItemInterfaces.h"

// IItemProperties answering E_NOTIMPL to every request: a class derives from it and
// overrides the operations its property parts serve.
class CItemPropertiesBase : public IItemProperties {
  public:
    ItemResult GetTextByKey(std::string_view, std::string*) override { return E_NOTIMPL; }
    ItemResult GetText(uint32_t, std::string*) override { return E_NOTIMPL; }
    ItemResult GetValueByKey(std::string_view, uint32_t*) override { return E_NOTIMPL; }
    ItemResult GetValue(uint32_t, uint32_t*) override { return E_NOTIMPL; }
    ItemResult SetValue(uint32_t, uint32_t) override { return E_NOTIMPL; }
    ItemResult SetText(uint32_t, std::string_view) override { return E_NOTIMPL; }
    ItemResult SetValueByKey(std::string_view, uint32_t) override { return E_NOTIMPL; }
    ItemResult SetTextByKey(std::string_view, std::string_view) override { return E_NOTIMPL; }

  protected:
    ~CItemPropertiesBase() = default;
};
