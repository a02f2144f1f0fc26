// store_inspect FILE: prints a store database's fixed header, its metadata
// and one line per page (tag, flags, checksum), reading the file only.
// Exit status: 0 all pages sound, 1 damaged pages or metadata, 2 unusable file.

#include <json/json.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "navcore_store_format.h"
#include "tree_report.h"

using namespace navcore;

namespace {

// Reads exactly size bytes at offset and returns true only when all of them arrived. clear() comes
// first because an earlier short read leaves eof and fail set, which would make this seek and read
// do nothing.
bool read_at(std::ifstream& in, std::uint64_t offset, void* buffer, std::size_t size) {
    in.clear();
    in.seekg(std::streamoff(offset));
    in.read(static_cast<char*>(buffer), std::streamsize(size));
    return std::size_t(in.gcount()) == size;
}

// Drops trailing newlines and spaces, then joins the remaining lines with spaces, so a multi-line
// parser message prints on one line.
std::string one_line(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    return text;
}

// Header bits the format gives no meaning: bits 20-31 of the header word, an
// unknown tag, and flag bits other than 4 where the flags are not the
// page content's own (all but map blocks and record pages). Empty when there are none.
std::string header_fault(const Store2_page& page) {
    const std::uint32_t tag = page.tag();
    // Pages with no tag get no header checks and are listed as not checked.
    if (tag == Store2_page::tag_none)
        return std::string();
    const bool own_format = tag == Store2_page::tag_map_block || tag == Store2_page::tag_record;
    if (tag != Store2_page::tag_vector && tag != Store2_page::tag_gist_node && !own_format &&
        tag != Store2_page::tag_metadata)
        return "unknown tag";
    char text[64];
    // The top 12 bits of the header word, printed as three hex digits.
    if (page.header_word() >> 20 != 0) {
        std::snprintf(text, sizeof text, "unknown header bits %03x", page.header_word() >> 20);
        return text;
    }
    // Only the flag bit of value 4 is allowed here; map blocks and record pages skip this test
    // because their flags belong to their content.
    if (!own_format && (page.flags() & ~4u) != 0) {
        std::snprintf(text, sizeof text, "unknown flag bits %02x", page.flags() & ~4u);
        return text;
    }
    return std::string();
}

int inspect(const char* path) {
    // Opened at the end so that tellg gives the file size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        std::printf("%s: cannot open\n", path);
        return 2;
    }
    const std::uint64_t file_size = std::uint64_t(in.tellg());
    Db_header_fmt fmt{};
    if (!read_at(in, 0, &fmt, sizeof fmt)) {
        std::printf("%s: shorter than the %zu-byte header\n", path, sizeof fmt);
        return 2;
    }
    std::printf("file: %s (%llu bytes)\n", path, static_cast<unsigned long long>(file_size));
    std::printf("header: magic %08x, version %u, header size %u, page size %u, first metadata page %u\n",
                fmt.magic, fmt.version, fmt.header_size, fmt.page_size, fmt.first_metadata_page);
    // The header is printed before this check so that rejected values are still visible.
    if (!verify_header(fmt) || !valid_page_size(fmt.page_size) || file_size < fmt.header_size) {
        std::printf("header: rejected\n");
        return 2;
    }
    const std::uint32_t page_count = page_count_of_file(file_size, fmt.header_size, fmt.page_size);
    // The loop below starts at index 1, so the printed count matches the page lines that follow.
    std::printf("pages: %u\n", page_count - 1);

    int damaged = 0;
    // The read result is ignored: a page reaching past the end of the file stays partly
    // zero-filled and is left to the page checks.
    auto fetch = [&](std::uint32_t index) {
        std::vector<std::uint8_t> page(fmt.page_size);
        read_at(in, page_file_offset(index, fmt.header_size, fmt.page_size), page.data(), page.size());
        return page;
    };
    std::string text;
    std::string error;
    // A metadata chain that cannot be collected and one that is not a JSON object each count as
    // one damage.
    if (collect_metadata_blob(fmt.first_metadata_page, page_count, fmt.page_size, fetch, text, error)) {
        std::printf("metadata: %s\n", text.c_str());
        Json::Value metadata;
        if (!parse_metadata(text, metadata, error)) {
            std::printf("metadata: not a JSON object: %s\n", one_line(error).c_str());
            ++damaged;
        }
    } else {
        std::printf("metadata: %s\n", error.c_str());
        ++damaged;
    }
    std::vector<std::uint32_t> node_pages;
    for (std::uint32_t index = 1; index < page_count; ++index) {
        const std::vector<std::uint8_t> bytes = fetch(index);
        const Store2_page* page = Store2_page::from(bytes.data());
        // header_fault runs only when page_fault found nothing, so each page adds at most one to
        // damaged.
        std::string fault = page_fault(bytes.data(), fmt.page_size);
        if (fault.empty())
            fault = header_fault(*page);
        const char* verdict = page->tag() == Store2_page::tag_none ? "not checked" : "ok";
        std::printf("page %u: tag %u, flags %u, crc %08x %s\n", index, page->tag(), page->flags(),
                    page->checksum_word(), fault.empty() ? verdict : fault.c_str());
        damaged += !fault.empty();
        // Only sound tree node pages are passed on to the tree report.
        if (fault.empty() && page->tag() == Store2_page::tag_gist_node)
            node_pages.push_back(index);
    }
    // Tree problems add to the page damage, so any of them turns the exit status to 1.
    damaged += report_trees(path, fmt.header_size, fmt.page_size, page_count, node_pages);
    std::printf("damaged: %d\n", damaged);
    return damaged == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: store_inspect FILE\n");
        return 2;
    }
    return inspect(argv[1]);
}
