#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

// Random bytes from the kernel's generator (getrandom), buffered per thread.
// Safe to call from any thread; ids and cookies a peer must not guess come from here.
void RandomBytes(void* out, size_t count);
uint32_t RandomU32();

}  // namespace platform
