// The element reader of lib4.dat over the unscrambled stream: any bytes load without a crash
// into a library, keeping what was read before the damage; what that library saves loads into
// a library that saves the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/PropertyIds.h"
#include "library/Library.h"
#include "library/LibraryStream.h"
#include "tests/support/ItemFixtures.h"

namespace {

// A root under a stand-in core (no data folder: no file is read or written) loaded from plain.
// The load's result; the root's save in *saved.
ItemResult LoadAndSave(std::string_view plain, std::string* saved) {
    auto core = itemtest::Make<itemtest::Folder>();
    auto* root = new CLibraryComponentShell<CLibrary>();
    ItemPtr<IObject> hold = ItemPtr<IObject>::Share(root->Identity());
    root->RegisterWithCore(static_cast<IContainer*>(core.Get()));
    root->Close();  // the default filetypes it starts with leave: only the stream's elements stay
    CLibraryStream in;
    in.OpenMemoryRead(plain);
    const ItemResult r = root->Load(in.Reader(), 1);
    CLibraryStream out;
    out.OpenMemoryWrite(saved);
    if (root->Save(out.Writer(), 1) != S_OK) abort();
    core->Close();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view plain(reinterpret_cast<const char*>(data), size);
    std::string first;
    const ItemResult r = LoadAndSave(plain, &first);
    if (r != S_OK && r != HANDLED && r >= 0) abort();
    std::string second;
    if (LoadAndSave(first, &second) != S_OK) abort();
    if (second != first) abort();
    return 0;
}
