/*
 * Wraps dlopen, dlsym and dlclose for the platform's library calls. System paths go through
 * to_posix_path, and libraries load with immediate symbol binding and kept local. Every dl failure
 * clears the pending dlerror message and stores ENOEXEC as the last error, whatever the actual
 * cause.
 */
#include "wince/wince_dl.h"

#include "wince/wince_file.h"
#include "wince/wince_kernel.h"

#include <cerrno>
#include <string>
#include <dlfcn.h>

namespace wince {
namespace {

void noteFailure() {
    dlerror();
    set_last_error(ENOEXEC);
}

}  // namespace

Library load_library(const char16_t* system_path) {
    std::string path;
    if (!system_path || !to_posix_path(system_path, path) || path.empty()) {
        set_last_error(EINVAL);
        return nullptr;
    }
    Library library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        noteFailure();
    return library;
}

void* library_symbol(Library library, const char* name) {
    if (!library || !name)
        return nullptr;
    // Clears any stale message first, so the dlerror call inside noteFailure drops only this
    // lookup's error.
    dlerror();
    void* symbol = dlsym(library, name);
    if (!symbol)
        noteFailure();
    return symbol;
}

bool free_library(Library library) {
    if (!library)
        return false;
    if (dlclose(library) == 0)
        return true;
    noteFailure();
    return false;
}

}  // namespace wince
