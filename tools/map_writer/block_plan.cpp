/*
 * Packs path records into map block pages. plan_blocks sorts the records by size class, then by
 * Hilbert position of their box centres, and feeds them to a Page_fill, which grows one page until
 * a record no longer fits or the class changes. The caller's size callback gives a record's bytes
 * for a page rectangle and is asked again for every member when the rectangle grows. A record too
 * big to share a page gets one of its own plus a continuation count.
 */
#include "block_plan.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace map_writer {

namespace {

constexpr std::uint32_t page_header_bytes = 44;
constexpr std::uint32_t item_entry_bytes = 4;
constexpr std::int64_t max_span = INT32_MAX;

// Widths are taken in 64 bits, since right - left of two int32 values can exceed INT32_MAX.
std::int64_t span_of(const navcore::Rect& r) {
    return std::max(std::int64_t(r.right) - r.left, std::int64_t(r.bottom) - r.top);
}

// Records whose boxes differ in size by less than a factor of 8 share pages.
int size_class(const navcore::Rect& r) {
    std::int64_t s = span_of(r);
    int bits = 0;
    while (s > 0) {
        ++bits;
        s >>= 1;
    }
    // The class is (bit length of the span - 8) / 3, never below 0: spans under 1024 are class 0,
    // 1024 to 8191 class 1, and empty boxes also land in class 0.
    return std::max(0, bits - 8) / 3;
}

navcore::Rect united(navcore::Rect a, const navcore::Rect& b) {
    a.add_point(b.left, b.top);
    a.add_point(b.right, b.bottom);
    return a;
}

// The page being filled.
class Page_fill {
public:
    Page_fill(std::uint32_t page_size, const std::vector<Plan_path>& paths,
              const std::function<std::uint32_t(std::uint32_t, const navcore::Rect&)>& size)
        : page_size_(page_size), paths_(paths), size_(size) {}

    bool empty() const { return members_.empty(); }

    // Adds the path when it fits with the others; false leaves the page as it was.
    bool try_add(std::uint32_t path) {
        const navcore::Rect box = paths_[path].box;
        const navcore::Rect rect = members_.empty() ? box : united(rect_, box);
        if (span_of(rect) > max_span)
            return false;
        const std::uint32_t layer = paths_[path].layer;
        // Each distinct layer is one item table entry, so a new layer costs 4 more header bytes.
        const std::uint32_t items = std::uint32_t(layers_.size()) + (layers_.count(layer) ? 0 : 1);
        std::uint64_t total = size_(path, rect);
        // With an unchanged rectangle the members' sizes cannot change, so the stored total is
        // reused; otherwise every member is measured again against the grown rectangle.
        if (rect == rect_ && !members_.empty()) {
            total += bytes_;
        } else {
            for (std::uint32_t m : members_)
                total += size_(m, rect);
        }
        if (total > paths_area_size(page_size_, items))
            return false;
        members_.push_back(path);
        ++layers_[layer];
        rect_ = rect;
        bytes_ = total;
        return true;
    }

    Plan_page take() {
        Plan_page page;
        page.rect = rect_;
        std::map<std::uint32_t, Plan_item> items;
        for (std::uint32_t m : members_) {
            // The std::map puts items in ascending layer order, each path list in the order the
            // paths were added.
            Plan_item& item = items[paths_[m].layer];
            item.layer = paths_[m].layer;
            item.paths.push_back(m);
        }
        for (auto& entry : items)
            page.items.push_back(std::move(entry.second));
        // rect_ keeps its old value, but with no members the next try_add starts from the new
        // path's box alone.
        members_.clear();
        layers_.clear();
        bytes_ = 0;
        return page;
    }

private:
    const std::uint32_t page_size_;
    const std::vector<Plan_path>& paths_;
    const std::function<std::uint32_t(std::uint32_t, const navcore::Rect&)>& size_;
    std::vector<std::uint32_t> members_;
    std::map<std::uint32_t, int> layers_;
    navcore::Rect rect_ = navcore::Rect::empty_box();
    std::uint64_t bytes_ = 0;
};

}  // namespace

bool fits_block_page(const navcore::Rect& box) { return !box.empty() && span_of(box) <= max_span; }

std::uint32_t paths_area_size(std::uint32_t page_size, std::uint32_t item_count) {
    const std::uint64_t used = page_header_bytes + std::uint64_t(item_entry_bytes) * item_count;
    // Header and table alone may fill the page, giving 0; with 4096 bytes and 3 items it is 4096 -
    // 56 = 4040.
    return used >= page_size ? 0 : page_size - std::uint32_t(used);
}

std::vector<Plan_page> plan_blocks(const std::vector<Plan_path>& paths, std::uint32_t page_size,
                                   const std::function<std::uint32_t(std::uint32_t, const navcore::Rect&)>& size,
                                   std::vector<std::uint32_t>& skipped) {
    using Key = std::tuple<int, std::uint64_t, std::uint32_t>;
    std::vector<Key> order;
    order.reserve(paths.size());
    for (std::uint32_t i = 0; i < paths.size(); ++i) {
        const navcore::Rect& b = paths[i].box;
        if (!fits_block_page(b)) {
            skipped.push_back(i);
            continue;
        }
        const std::int32_t cx = std::int32_t((std::int64_t(b.left) + b.right) / 2);
        const std::int32_t cy = std::int32_t((std::int64_t(b.top) + b.bottom) / 2);
        order.emplace_back(size_class(b), hilbert_index(cx, cy), i);
    }
    std::sort(order.begin(), order.end());

    std::vector<Plan_page> pages;
    Page_fill fill(page_size, paths, size);
    const std::uint32_t one_item_area = paths_area_size(page_size, 1);
    const std::uint32_t continuation_area = paths_area_size(page_size, 0);
    int current_class = -1;
    for (const Key& key : order) {
        const std::uint32_t path = std::get<2>(key);
        const std::uint32_t alone = size(path, paths[path].box);
        if (alone > one_item_area) {
            Plan_page page;
            page.rect = paths[path].box;
            page.items.push_back({paths[path].layer, {path}});
            // Rounds up the bytes left after the first page: with 4096-byte pages a 10000-byte
            // record leaves 5952 bytes at 4052 per page, so 2 continuation pages. The page being
            // filled stays open, so this page comes before it in the output.
            page.continuation_pages = (alone - one_item_area + continuation_area - 1) / continuation_area;
            pages.push_back(std::move(page));
            continue;
        }
        // A new size class closes the current page, so classes never share one.
        if (std::get<0>(key) != current_class && !fill.empty())
            pages.push_back(fill.take());
        current_class = std::get<0>(key);
        if (!fill.try_add(path)) {
            pages.push_back(fill.take());
            // On the empty page the path's own box and one item give the same test that alone
            // passed above, so this add succeeds.
            fill.try_add(path);
        }
    }
    if (!fill.empty())
        pages.push_back(fill.take());
    return pages;
}

std::uint64_t hilbert_index(std::int32_t x, std::int32_t y) {
    // The classic quadrant walk; flipping all 32 bits is harmless because
    // later steps only look at lower bits.
    std::uint32_t ux = std::uint32_t(x) ^ 0x80000000u;
    std::uint32_t uy = std::uint32_t(y) ^ 0x80000000u;
    std::uint64_t d = 0;
    for (std::uint32_t s = 0x80000000u; s > 0; s >>= 1) {
        const std::uint64_t rx = (ux & s) ? 1 : 0;
        const std::uint64_t ry = (uy & s) ? 1 : 0;
        // Each step adds the quadrant number 0-3 times s squared, at most 3 times 2^62, so d fits
        // 64 bits.
        d += std::uint64_t(s) * s * ((3 * rx) ^ ry);
        if (ry == 0) {
            if (rx == 1) {
                ux = ~ux;
                uy = ~uy;
            }
            std::swap(ux, uy);
        }
    }
    return d;
}

}  // namespace map_writer
