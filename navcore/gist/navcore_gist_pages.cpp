/*
 * Keeps tree pages in memory as a vector indexed by page index, each slot holding a zero-filled
 * buffer, a check-mark word and pin counts, all under one mutex. allocate creates or replaces a
 * page, pin_checked hands out its bytes and counts the pin, and unpin takes the count back. The
 * check mark is cleared by write pins and their release, and read pins get no mark while a write
 * pin is held. The base pin_checked forwards to pin with no mark, while the memory pin forwards
 * the other way, to its own pin_checked.
 */
#include "navcore_gist_pages.h"

#include <algorithm>
#include <cstring>

#include "navcore_gist_node.h"

namespace navcore {

namespace {

// allocate(0) never hands out an index below this, so the first page it makes in an empty set is
// 8.
constexpr std::uint32_t first_free_index = 8;

}  // namespace

void gist_init_page_header(std::uint8_t* page, std::uint32_t size)
{
    // exp counts doublings above 512: size 512 gives 0, and 8192 gives 4 because 512, 1024, 2048
    // and 4096 are below it. A size that is not a power of two gets the next higher exponent.
    std::uint32_t exp = 0;
    while ((1u << (exp + 9)) < size)
        ++exp;
    const std::uint32_t word = gist_page_tag << 4 | gist_page_flags << 12 | exp;
    // Bytes 0 to 3 are zeroed, and the word lands in bytes 4 to 7 with its lowest byte first.
    std::memset(page, 0, 4);
    for (int i = 0; i < 4; ++i)
        page[4 + i] = std::uint8_t(word >> (8 * i));
}

std::uint8_t* Gist_pages::pin_checked(std::uint32_t db, std::uint32_t page_index, bool write,
                                      std::uint32_t& size, std::atomic<std::uint32_t>*& check_mark)
{
    check_mark = nullptr;
    return pin(db, page_index, write, size);
}

Gist_memory_pages::Gist_memory_pages(std::uint32_t page_size) : page_size_(page_size) {}

std::uint8_t* Gist_memory_pages::pin(std::uint32_t db, std::uint32_t page_index, bool write,
                                     std::uint32_t& size)
{
    std::atomic<std::uint32_t>* check_mark = nullptr;
    return pin_checked(db, page_index, write, size, check_mark);
}

std::uint8_t* Gist_memory_pages::pin_checked(std::uint32_t, std::uint32_t page_index, bool write,
                                             std::uint32_t& size, std::atomic<std::uint32_t>*& check_mark)
{
    std::lock_guard<std::mutex> lock(mutex_);
    check_mark = nullptr;
    // Only the range and whether the page was made are checked; on nullptr, size is left
    // untouched.
    if (page_index >= pages_.size() || !pages_[page_index].bytes)
        return nullptr;
    Page& page = pages_[page_index];
    ++page.pins;
    if (write) {
        ++page.write_pins;
        // A mark set before this write pin no longer vouches for bytes that may now change.
        page.check_mark->store(0, std::memory_order_relaxed);
    } else if (page.write_pins == 0) {
        // A read pin taken while a write pin is held gets no mark, since the bytes may still
        // change under it.
        check_mark = page.check_mark.get();
    }
    size = page_size_;
    return page.bytes.get();
}

void Gist_memory_pages::unpin(std::uint32_t, std::uint32_t page_index, bool write)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (page_index >= pages_.size())
        return;
    Page& page = pages_[page_index];
    --page.pins;
    if (write && page.write_pins > 0) {
        --page.write_pins;
        // The mark is cleared again on release, so a mark set during the write cannot outlive the
        // writer's changes.
        page.check_mark->store(0, std::memory_order_relaxed);
    }
}

std::uint32_t Gist_memory_pages::allocate(std::uint32_t, std::uint32_t page_index)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (page_index == 0)
        page_index = std::max<std::uint32_t>(first_free_index, std::uint32_t(pages_.size()));
    if (page_index >= pages_.size())
        pages_.resize(page_index + 1);
    Page& page = pages_[page_index];
    // The bytes are value-initialised to zeros, and any earlier buffer at this index is replaced.
    page.bytes.reset(new std::uint8_t[page_size_]());
    gist_init_page_header(page.bytes.get(), page_size_);
    // The existing atomic is zeroed rather than replaced, so mark pointers handed out by earlier
    // pins still point at a live word.
    if (page.check_mark)
        page.check_mark->store(0, std::memory_order_relaxed);
    else
        page.check_mark.reset(new std::atomic<std::uint32_t>(0));
    return page_index;
}

std::string Gist_memory_pages::describe(std::uint32_t db)
{
    return "memory pages " + std::to_string(db);
}

long Gist_memory_pages::total_pins() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    long total = 0;
    for (const Page& page : pages_)
        total += page.pins;
    return total;
}

std::uint32_t Gist_memory_pages::page_count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // This counts slots, including unmade ones: after allocate(0) on an empty set it gives 9.
    return std::uint32_t(pages_.size());
}

}  // namespace navcore
