#pragma once
// Virtual memory of the Windows CE stand-in on mmap. A region is reserved
// (address space only, no access), parts of it are committed (usable memory,
// zero on first touch) and decommitted again (the pages go back to the
// system and read as zero when committed anew), and released as a whole.
// Addresses and sizes are widened to whole pages. The memory status lives
// in wince_kernel.h.

#include "wince/wince_kernel.h"

#include <cstddef>
#include <cstdint>

namespace wince {

enum Protection : uint32_t {
    page_noaccess = 0x01,
    page_readonly = 0x02,
    page_readwrite = 0x04,
};

size_t page_size();

// Null (with the last error) when the address space is exhausted.
void* vm_reserve(size_t size);
bool vm_commit(void* address, size_t size, Protection protection);
bool vm_decommit(void* address, size_t size);
bool vm_protect(void* address, size_t size, Protection protection);
// `base` and `size` as returned by and given to vm_reserve.
bool vm_release(void* base, size_t size);

}  // namespace wince
