// Resources read from files.

#include "navcore_resource_manager.h"

#include <memory>

#include "navcore_env.h"
#include "navcore_log.h"
#include "navcore_strings.h"
#include "navcore_tools.h"

namespace navcore {

namespace {

// Opens, reads and frees named resources below a root folder through opaque handles. open
// allocates a handle that holds the joined path, lock reads the whole file into that handle and
// hands out a pointer to its bytes, and release frees the handle; unlock does nothing.
// Resource_handle wraps this sequence for the environment's manager and unlocks and releases in
// its destructor.
struct Fs_handle {
    std::string path;
    std::string data;  // empty until locked
};

// A relative name that stays below the root.
bool stays_below_root(const std::string& name) {
    // Leading separators and any colon are refused, which rules out absolute and drive-qualified
    // names.
    if (name.empty() || name[0] == '\\' || name[0] == '/' || name.find(':') != std::string::npos)
        return false;
    std::size_t begin = 0;
    while (begin <= name.size()) {
        std::size_t end = name.find_first_of("\\/", begin);
        if (end == std::string::npos)
            end = name.size();
        // Only a whole component equal to .. is refused: a/../b fails while a..b passes.
        if (name.compare(begin, end - begin, "..") == 0)
            return false;
        begin = end + 1;
    }
    return true;
}

}  // namespace

bool is_plain_resource_name(const std::string& name) {
    // This check is stricter than the root check: the name must be a single name with no
    // separator, colon or .. anywhere.
    return name.find("..") == std::string::npos && name.find_first_of("/\\:") == std::string::npos;
}

Resource_manager_fs_impl::Resource_manager_fs_impl(std::string root) : root_(std::move(root)) {}

void* Resource_manager_fs_impl::open(const char16_t* name) {
    return open(utf16_to_utf8(name).c_str());
}

void* Resource_manager_fs_impl::open(const char* name) {
    const std::string text(name ? name : "");
    // With an empty root the name is used as given, without the below-root check.
    if (!root_.empty() && !stays_below_root(text)) {
        se_log_warn("Resource_manager_fs_impl::open(%s): name leaves the resource folder", text.c_str());
        return nullptr;
    }
    auto* handle = new Fs_handle;
    handle->path = root_.empty() ? text : root_ + "\\" + text;
    return handle;
}

void Resource_manager_fs_impl::lock(void* handle, const void*& data, int& length) {
    data = nullptr;
    auto* h = static_cast<Fs_handle*>(handle);
    try {
        read_whole_file(h->path, h->data);
        // The pointer points into the handle's buffer, so it is valid until the handle is released
        // or locked again; on an exception, length is left as it was.
        data = h->data.empty() ? nullptr : h->data.data();
        length = static_cast<int>(h->data.size());
        if (!data || length == 0)
            se_log_warn("Resource_manager_fs_impl::lock(%s): no data", h->path.c_str());
    } catch (const std::exception& e) {
        se_log_warn("Resource_manager_fs_impl::lock(%s): %s", h->path.c_str(), e.what());
    }
}

void Resource_manager_fs_impl::unlock(void*) {}

void Resource_manager_fs_impl::release(void* handle) {
    unlock(handle);
    delete static_cast<Fs_handle*>(handle);
}

Resource_handle::Resource_handle(const std::string& path)
    : manager_(get_navcore_env().resource_manager.get()) {
    if (manager_)
        handle_ = manager_->open(path.c_str());
}

Resource_handle::~Resource_handle() {
    unlock();
    if (handle_)
        manager_->release(handle_);
}

void Resource_handle::lock(const void*& data, int& length) {
    if (!handle_)
        return;
    manager_->lock(handle_, data, length);
    locked_ = true;
}

void Resource_handle::unlock() {
    if (handle_ && locked_) {
        manager_->unlock(handle_);
        locked_ = false;
    }
}

}  // namespace navcore
