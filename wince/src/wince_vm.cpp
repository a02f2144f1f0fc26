// Reserve, commit, decommit, protect and release on mmap and mprotect.

#include "wince/wince_vm.h"

#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>

namespace wince {
namespace {

int posix_protection(Protection protection) {
    // Only read-only and read-write grant access. Any other value maps to no access.
    switch (protection) {
    case page_readonly:
        return PROT_READ;
    case page_readwrite:
        return PROT_READ | PROT_WRITE;
    default:
        return PROT_NONE;
    }
}

// The whole pages covering [address, address + size).
bool page_span(void* address, size_t size, char*& begin, size_t& length) {
    if (!address || size == 0) {
        set_last_error(EINVAL);
        return false;
    }
    // For example, with 4096-byte pages, address 0x1234 and size 0x10 give start 0x1000 and end
    // 0x2000, a length of one page.
    const uintptr_t mask = page_size() - 1;
    const uintptr_t start = reinterpret_cast<uintptr_t>(address) & ~mask;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(address) + size + mask) & ~mask;
    begin = reinterpret_cast<char*>(start);
    length = end - start;
    return true;
}

bool failed() {
    set_last_error(static_cast<uint32_t>(errno));
    return false;
}

}  // namespace

size_t page_size() {
    // Queried once, on the first call.
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

void* vm_reserve(size_t size) {
    if (size == 0) {
        set_last_error(EINVAL);
        return nullptr;
    }
    // The reserved range starts with no access and MAP_NORESERVE, so it claims address space
    // without reserving swap.
    void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        failed();
        return nullptr;
    }
    return p;
}

bool vm_commit(void* address, size_t size, Protection protection) {
    // A commit only changes protection. The pages are backed on their first touch.
    return vm_protect(address, size, protection);
}

bool vm_decommit(void* address, size_t size) {
    char* begin = nullptr;
    size_t length = 0;
    if (!page_span(address, size, begin, length)) {
        return false;
    }
    // Mapping fresh anonymous pages over the span frees the old ones at once
    // and leaves zeros for the next commit.
    void* p = mmap(begin, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
    // failed records errno as the last error and yields false.
    return p != MAP_FAILED || failed();
}

bool vm_protect(void* address, size_t size, Protection protection) {
    char* begin = nullptr;
    size_t length = 0;
    if (!page_span(address, size, begin, length)) {
        return false;
    }
    return mprotect(begin, length, posix_protection(protection)) == 0 || failed();
}

bool vm_release(void* base, size_t size) {
    char* begin = nullptr;
    size_t length = 0;
    if (!page_span(base, size, begin, length)) {
        return false;
    }
    // Unmaps every whole page that covers the range, not just the bytes asked for.
    return munmap(begin, length) == 0 || failed();
}

}  // namespace wince
