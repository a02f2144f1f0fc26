/*
 * Reads the search trees of a store file without writing to it. File_pages serves pages to
 * gist_index_t straight from the file: pin reads and checks a page on its first pin and shares
 * that copy among nested pins, and unpin drops it at the last. Writing and allocating are refused.
 * report_trees probes each fixed root page. Where one holds a tree node, report_tree opens an
 * index on it with that root's extension, prints every level's shape, runs the index's check, and
 * the problems are summed.
 */
#include "tree_report.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <vector>

#include "navcore_bt_ext.h"
#include "navcore_gist_index.h"
#include "navcore_gist_pages.h"
#include "navcore_rt_ext.h"
#include "navcore_store_format.h"

using namespace navcore;

namespace {

// Pages read straight from the file; pages that fail their checks are not
// handed out (the page listing reports them).
class File_pages : public Gist_pages {
public:
    File_pages(const std::string& path, std::uint32_t header_size, std::uint32_t page_size,
               std::uint32_t page_count)
        : path_(path), in_(path, std::ios::binary), header_size_(header_size), page_size_(page_size),
          page_count_(page_count)
    {
    }

    std::uint8_t* pin(std::uint32_t, std::uint32_t index, bool write, std::uint32_t& size) override
    {
        // Page 0 and pages past the count are never handed out, and no page is handed out for
        // writing.
        if (write || index == 0 || index >= page_count_)
            return nullptr;
        // Creates the entry on first use; a page that fails to read or to pass its checks is
        // erased again, so no empty entry remains.
        Page& page = pages_[index];
        if (page.pins == 0) {
            page.bytes.assign(page_size_, 0);
            in_.clear();
            in_.seekg(std::streamoff(page_file_offset(index, header_size_, page_size_)));
            in_.read(reinterpret_cast<char*>(page.bytes.data()), std::streamsize(page_size_));
            if (std::uint32_t(in_.gcount()) != page_size_ || !page_fault(page.bytes.data(), page_size_).empty()) {
                pages_.erase(index);
                return nullptr;
            }
        }
        // Nested pins share one copy, and map entries do not move when others are added, so the
        // returned pointer stays valid until the last unpin.
        ++page.pins;
        size = page_size_;
        return page.bytes.data();
    }

    void unpin(std::uint32_t, std::uint32_t index, bool) override
    {
        auto it = pages_.find(index);
        // An index that is not pinned is ignored.
        if (it != pages_.end() && --it->second.pins == 0)
            pages_.erase(it);
    }

    // 0 is an index that pin refuses, so nothing can be allocated.
    std::uint32_t allocate(std::uint32_t, std::uint32_t) override { return 0; }
    std::string describe(std::uint32_t) override { return path_; }

private:
    struct Page {
        std::vector<std::uint8_t> bytes;
        int pins = 0;
    };
    std::string path_;
    std::ifstream in_;
    std::uint32_t header_size_;
    std::uint32_t page_size_;
    std::uint32_t page_count_;
    std::map<std::uint32_t, Page> pages_;
};

struct Root {
    std::uint32_t page;
    const gist_ext_t* ext;
};

int report_tree(File_pages& pages, const Root& root)
{
    gist_index_t index(pages);
    index.open("", root.page, root.ext);
    std::vector<gist_level_shape_t> levels;
    const int rc = index.shape(levels);
    if (rc != RCOK) {
        std::printf("tree at page %u (%s): unreadable: %s\n", root.page, root.ext->name(), gist_rc_name(rc));
    } else {
        long nodes = 0;
        for (const gist_level_shape_t& l : levels)
            nodes += l.nodes;
        std::printf("tree at page %u (%s): %zu levels, %ld nodes, %ld entries\n", root.page,
                    root.ext->name(), levels.size(), nodes, levels.back().entries);
        for (const gist_level_shape_t& l : levels)
            std::printf("  level %d: %ld nodes, %ld entries, %ld%% used\n", l.level, l.nodes, l.entries,
                        l.used_bytes * 100 / (l.nodes * gist_node_area));
    }
    std::fflush(stdout);
    gist_check_table_t table;
    table.out = stdout;
    index.check(table);
    std::printf("tree at page %u: %d problems\n", root.page, table.problems);
    // An unreadable tree counts at least once even when the check finds nothing.
    return table.problems + (rc != RCOK && table.problems == 0);
}

}  // namespace

int report_trees(const std::string& path, std::uint32_t header_size, std::uint32_t page_size,
                 std::uint32_t page_count)
{
    const Root roots[] = {{2, &rt_rect_ext}, {4, &bt_str_ext}, {5, &bt_str_ext}, {6, &bt_int64_ext}};
    File_pages pages(path, header_size, page_size, page_count);
    int problems = 0;
    for (const Root& root : roots) {
        std::uint32_t size = 0;
        // Pinned only to read the tag, then unpinned before the index pins the root itself; a root
        // that fails its checks or is not a tree node is skipped without a line.
        const std::uint8_t* bytes = pages.pin(0, root.page, false, size);
        const bool tree = bytes && Store2_page::from(bytes)->tag() == Store2_page::tag_gist_node;
        if (bytes)
            pages.unpin(0, root.page, false);
        if (tree)
            problems += report_tree(pages, root);
    }
    return problems;
}
