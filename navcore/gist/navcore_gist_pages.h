#pragma once
// The pages a search tree lives in, as the tree engine sees them: pin a page
// for reading or writing, unpin it, make a new node page. The store's pager
// is reached through Gist_store_pages; Gist_memory_pages keeps the pages in
// memory (trees built and searched without a database file).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace navcore {

class Gist_pages {
public:
    Gist_pages() = default;
    Gist_pages(const Gist_pages&) = delete;
    Gist_pages& operator=(const Gist_pages&) = delete;
    Gist_pages(Gist_pages&&) = delete;
    Gist_pages& operator=(Gist_pages&&) = delete;
    virtual ~Gist_pages() = default;

    // Pins page_index of database db (0: the calling thread's current
    // database); write pins need the caller's transaction. Gives the page's
    // bytes and sets size to their count, or gives nullptr when the page
    // cannot be had (the reason is logged). Every successful pin is undone
    // by one unpin with the same arguments.
    virtual std::uint8_t* pin(std::uint32_t db, std::uint32_t page_index, bool write,
                              std::uint32_t& size) = 0;
    // pin, also giving the page's check mark: a word the pages clear
    // whenever the bytes are filled anew or changed, so that a tree which
    // set it after checking its node may skip the check until then; nullptr
    // where the pages keep no mark, or while the bytes may still change
    // under the pin. The default keeps none.
    virtual std::uint8_t* pin_checked(std::uint32_t db, std::uint32_t page_index, bool write,
                                      std::uint32_t& size, std::atomic<std::uint32_t>*& check_mark);
    virtual void unpin(std::uint32_t db, std::uint32_t page_index, bool write) = 0;
    // Makes a node page (store tag 2, flags 4) at page_index, or at the next
    // free index when page_index is 0, without pinning it. Gives its index,
    // or 0 when no page could be made.
    virtual std::uint32_t allocate(std::uint32_t db, std::uint32_t page_index) = 0;
    // Names the database in messages.
    virtual std::string describe(std::uint32_t db) = 0;
};

// Pages held in memory, one set for every db value. Page indices 0 to 7 are
// reserved as in a store database: allocation hands out 8 and upwards unless
// asked for a given index. Thread-safe; pins are counted per page so that
// tests can see who holds what. A page's check mark is cleared by every
// write pin and its release, and is not handed out while a write pin is held.
class Gist_memory_pages : public Gist_pages {
public:
    explicit Gist_memory_pages(std::uint32_t page_size = 8192);

    std::uint8_t* pin(std::uint32_t db, std::uint32_t page_index, bool write,
                      std::uint32_t& size) override;
    std::uint8_t* pin_checked(std::uint32_t db, std::uint32_t page_index, bool write,
                              std::uint32_t& size, std::atomic<std::uint32_t>*& check_mark) override;
    void unpin(std::uint32_t db, std::uint32_t page_index, bool write) override;
    std::uint32_t allocate(std::uint32_t db, std::uint32_t page_index) override;
    std::string describe(std::uint32_t db) override;

    // Pins outstanding on all pages.
    long total_pins() const;
    std::uint32_t page_count() const;

private:
    struct Page {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::unique_ptr<std::atomic<std::uint32_t>> check_mark;
        int pins = 0;
        int write_pins = 0;
    };

    const std::uint32_t page_size_;
    mutable std::mutex mutex_;  // guards pages_ and every pin count
    std::vector<Page> pages_;   // indexed by page index; empty bytes = not made
};

// Writes the store page header of a node page of the given size (a power of
// two of at least 512 bytes): word 0 (checksum) 0, word 1 tag, flags, size.
void gist_init_page_header(std::uint8_t* page, std::uint32_t size);

}  // namespace navcore
