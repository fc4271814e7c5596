#pragma once
#include <functional>

#include "core/HeapObject.h"
#include "core/ItemInterfaces.h"

// What the core object calls on the library root while it starts. The library builds the
// root (CLibrary completed into a heap object by CLibraryComponentShell) and implements
// this; the program hands the core a factory for it.
class ILibraryComponent {
  public:
    // The root's identity. A new root has count 0, like every new heap object: the core
    // takes a reference while it registers it and the attach reference keeps it after.
    virtual IObject* GetIdentity() = 0;
    // CLibrary::RegisterWithCore: joins the core's container, names itself "Library" through
    // its own property walk and attaches its link (which starts the library). False when
    // the core refused it.
    virtual bool RegisterWithCore(IContainer* core) = 0;

  protected:
    ~ILibraryComponent() = default;
};

// Makes the library root; null when there is none.
using LibraryComponentFactory = std::function<ILibraryComponent*()>;

// The shell that completes the library root into a heap object: IObject in front of the
// root's own QueryInterface walk, the count and the destruction.
template <class Library>
using CLibraryComponentShell = CHeapObject<Library>;
