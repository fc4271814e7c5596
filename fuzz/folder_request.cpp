// The add-folder request the library root takes as text 0x2015: too short is refused, anything
// else adds at most one folder, whose path is the request's second text (trailing '/' dropped),
// with no more folder filetypes than the request has records; the tree closes cleanly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/ChildLink.h"
#include "core/LibraryIds.h"
#include "core/PropertyIds.h"
#include "library/Library.h"
#include "tests/support/ItemFixtures.h"

namespace {

// The n-th NUL-ended text after the flags word (the rest of the request when unterminated).
std::string_view TextAt(std::string_view request, int n) {
    size_t at = 4;
    for (;;) {
        size_t end = request.find('\0', at);
        if (end == std::string_view::npos) end = request.size();
        if (n-- == 0) return request.substr(at, end - at);
        at = end < request.size() ? end + 1 : end;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view request(reinterpret_cast<const char*>(data), size);
    auto core = itemtest::Make<itemtest::Folder>();
    auto* root = new CLibraryComponentShell<CLibrary>();
    ItemPtr<IObject> hold = ItemPtr<IObject>::Share(root->Identity());
    root->RegisterWithCore(static_cast<IContainer*>(core.Get()));
    const size_t before = root->MemberCount();

    const ItemResult r = root->SetText(PROP_ADD_SHARED_FOLDER, request);
    if ((size < 7) != (r == E_FAIL) || (r != S_OK && r != E_FAIL)) abort();
    const size_t added = root->MemberCount() - before;
    if (added > 1 || (size < 7 && added != 0)) abort();
    if (added == 1) {
        CChildLink* last = root->FirstLink();
        for (CChildLink* l = last; l; l = root->NextLink(l)) last = l;
        auto props = QueryPtr<IItemProperties>(last->GetObject());
        std::string path;
        // The folder keeps the path without trailing separators.
        std::string_view wanted = TextAt(request, 1);
        while (wanted.size() > 1 && wanted.back() == '/') wanted.remove_suffix(1);
        if (!props || props->GetText(PROP_PATH, &path) < 0 || path != wanted) abort();
        auto* folder = dynamic_cast<CChildCollection*>(props.Get());
        const size_t records = size / 13;  // each at least 12 bytes and a name byte
        if (!folder || folder->MemberCount() > records) abort();
    }
    core->Close();
    return 0;
}
