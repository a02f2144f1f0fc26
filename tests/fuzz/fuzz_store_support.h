#pragma once
// Helpers of the store fuzz targets: store files in memory (the database
// and its logs), the input's edits laid over a valid database, and page
// checksums set again so that the checks behind them are reached.
//
// Edits: records of a 32-bit little-endian offset (taken modulo the image
// size), a length byte n and n bytes, written over the image (cut at its end).

#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "navcore_store_files.h"
#include "navcore_store_format.h"
#include "navcore_store_pager.h"

namespace fuzz_store {

// Store files held in memory: nothing reaches the disk, syncs cost nothing.
class Memory_files : public navcore::Store_files {
public:
    std::map<std::string, std::vector<std::uint8_t>> files;

    wince::File open(const std::string& path, bool, bool create) override {
        auto found = files.find(path);
        if (found == files.end() && !create)
            return wince::invalid_file;
        std::vector<std::uint8_t>& bytes = files[path];
        if (create)
            bytes.clear();
        handles_[next_handle_] = path;
        return next_handle_++;
    }
    bool close(wince::File file) override { return handles_.erase(file) == 1; }
    bool read_at(wince::File file, void* buffer, std::size_t bytes, std::uint64_t offset, std::size_t& done) override {
        std::vector<std::uint8_t>* content = find(file);
        if (!content)
            return false;
        done = offset >= content->size() ? 0 : std::size_t(std::min<std::uint64_t>(bytes, content->size() - offset));
        std::copy_n(content->begin() + std::ptrdiff_t(offset), done, static_cast<std::uint8_t*>(buffer));
        return true;
    }
    bool write_at(wince::File file, const void* buffer, std::size_t bytes, std::uint64_t offset) override {
        std::vector<std::uint8_t>* content = find(file);
        if (!content || offset + bytes > max_size)
            return false;
        if (content->size() < offset + bytes)
            content->resize(offset + bytes, 0);
        std::copy_n(static_cast<const std::uint8_t*>(buffer), bytes, content->begin() + std::ptrdiff_t(offset));
        return true;
    }
    bool size(wince::File file, std::uint64_t& size) override {
        std::vector<std::uint8_t>* content = find(file);
        size = content ? content->size() : 0;
        return content != nullptr;
    }
    bool resize(wince::File file, std::uint64_t size) override {
        std::vector<std::uint8_t>* content = find(file);
        if (!content || size > max_size)
            return false;
        content->resize(size, 0);
        return true;
    }
    bool sync(wince::File file) override { return find(file) != nullptr; }
    bool sync_folder(const std::string&) override { return true; }
    bool remove(const std::string& path) override { return files.erase(path) == 1; }
    std::vector<std::string> list(const std::string& folder, const std::string& extension) override {
        std::vector<std::string> found;
        const std::string suffix = "." + extension;
        for (const auto& entry : files)
            if (entry.first.rfind(folder, 0) == 0 && entry.first.size() > suffix.size() &&
                entry.first.compare(entry.first.size() - suffix.size(), suffix.size(), suffix) == 0)
                found.push_back(entry.first);
        return found;
    }

private:
    // Larger files are refused, as a full disk would.
    static constexpr std::uint64_t max_size = std::uint64_t(1) << 28;

    std::vector<std::uint8_t>* find(wince::File file) {
        const auto handle = handles_.find(file);
        if (handle == handles_.end())
            return nullptr;
        const auto content = files.find(handle->second);
        return content == files.end() ? nullptr : &content->second;
    }

    std::map<wince::File, std::string> handles_;
    wince::File next_handle_ = 3;
};

// The database a fuzz target works on: its files in memory, and the image of
// a valid database (made once by make(pager, path)) that inputs start from.
class Fuzz_database {
public:
    const std::string folder = "\\fuzz";
    const std::string path = "\\fuzz\\fuzz.db";
    Memory_files files;

    template <class Make>
    explicit Fuzz_database(Make make) {
        {
            navcore::Store2_pager pager(folder, files);
            make(pager, path);
        }
        base_ = files.files[path];
    }

    const std::vector<std::uint8_t>& base() const { return base_; }

    // The image becomes the database's file; no other file is left.
    void load(std::vector<std::uint8_t> image) {
        files.files.clear();
        files.files[path] = std::move(image);
    }

    // Runs an input's work; the store errors a damaged file raises are expected.
    template <class Work>
    static void run(Work work) {
        try {
            work();
        } catch (const std::exception&) {
        }
    }

private:
    std::vector<std::uint8_t> base_;
};

inline void apply_edits(std::vector<std::uint8_t>& image, const std::uint8_t* data, std::size_t size) {
    if (image.empty())
        return;
    while (size >= 5) {
        const std::uint32_t offset = navcore::load_u32(data) % image.size();
        const std::size_t length = std::min<std::size_t>(data[4], size - 5);
        for (std::size_t i = 0; i < length && offset + i < image.size(); ++i)
            image[offset + i] = data[5 + i];
        data += 5 + length;
        size -= 5 + length;
    }
}

// Every page whose size field names the page size gets its checksum set;
// with a base image given, only the pages that differ from it.
inline void fix_checksums(std::vector<std::uint8_t>& image, std::uint32_t header_size, std::uint32_t page_size,
                          const std::vector<std::uint8_t>* base = nullptr) {
    if (!navcore::valid_page_size(page_size))
        return;
    for (std::uint64_t at = header_size; at + page_size <= image.size(); at += page_size) {
        if (base && at + page_size <= base->size() &&
            std::equal(image.begin() + std::ptrdiff_t(at), image.begin() + std::ptrdiff_t(at + page_size),
                       base->begin() + std::ptrdiff_t(at)))
            continue;
        navcore::Store2_page* page = navcore::Store2_page::from(image.data() + at);
        if (page->size() == page_size)
            page->set_checksum();
    }
}

}  // namespace fuzz_store
