#pragma once
// Named resources of raw bytes (marker images), read through the engine
// environment's Resource_manager so that every engine thread finds the same
// instance. A handle is opened by name, locked to reach the bytes, unlocked
// and released. Handles are not shared between threads.

#include <string>

namespace navcore {

class Resource_manager {
public:
    virtual ~Resource_manager() = default;
    // Null on failure.
    virtual void* open(const char16_t* name) = 0;
    virtual void* open(const char* name) = 0;
    // data is null and length untouched when nothing could be read.
    virtual void lock(void* handle, const void*& data, int& length) = 0;
    virtual void unlock(void* handle) = 0;
    // Invalidates the handle; a null handle is accepted.
    virtual void release(void* handle) = 0;
};

// Resources are files under a root folder (empty root: the name is the
// path). Every lock reads the whole file again; the bytes stay valid until
// the next lock or the release. With a root, a name that could leave it (a
// ".." part, an absolute path or a drive) opens nothing.
class Resource_manager_fs_impl : public Resource_manager {
public:
    explicit Resource_manager_fs_impl(std::string root);

    void* open(const char16_t* name) override;
    void* open(const char* name) override;
    void lock(void* handle, const void*& data, int& length) override;
    void unlock(void* handle) override;
    void release(void* handle) override;

private:
    std::string root_;
};

// Scoped use of one resource through the environment's manager: opened on
// construction, unlocked and released on destruction.
class Resource_handle {
public:
    explicit Resource_handle(const std::string& path);
    ~Resource_handle();
    Resource_handle(const Resource_handle&) = delete;
    Resource_handle& operator=(const Resource_handle&) = delete;
    Resource_handle(Resource_handle&&) = delete;
    Resource_handle& operator=(Resource_handle&&) = delete;

    void* handle() const { return handle_; }
    void lock(const void*& data, int& length);
    void unlock();

private:
    Resource_manager* manager_;
    void* handle_ = nullptr;
    bool locked_ = false;
};

// True when a name taken from map data or settings can be used as one part
// of a resource path: no "..", no '/' or '\', no drive.
bool is_plain_resource_name(const std::string& name);

}  // namespace navcore
