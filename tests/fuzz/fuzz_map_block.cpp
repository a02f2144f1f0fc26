// Fuzzes the decoding of map block pages from a real store file. The input
// fills bytes 8 onwards of pages 8, 9 and 10 (4088 bytes each; the low bit of
// each page's first byte is its format byte); the pages get tag 3 and valid
// checksums, so the pager accepts them and every byte reaches the decoder.
// Each item of page 8 is decoded by the driver loop with a visitor that takes
// every value (decoding, skipping or raw by item), then with the bounding-box
// visitors, and the path at offset 0 is read by id with a reader that loads
// its own parameters.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "navcore_env.h"
#include "navcore_log.h"
#include "navcore_map_block.h"
#include "navcore_path_bbox.h"
#include "navcore_store_pager.h"

namespace {

using namespace navcore;

constexpr std::uint32_t page_size = 4096;
constexpr std::uint32_t first_block = 8;
constexpr std::uint32_t block_pages = 3;
constexpr std::uint32_t page_body = page_size - Store2_page::header_bytes;
constexpr std::uint32_t max_items = 256;

void check(bool condition) {
    if (!condition)
        std::abort();
}

struct Taking_visitor : Path_visitor {
    int mode = attr_decode;
    bool known = false;
    std::uint64_t values = 0;

    bool path(Obj_id id, std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t x0, std::int32_t y0,
              std::int32_t x1, std::int32_t y1) {
        check(obj_id_type(id) == o_path);
        values += std::uint64_t(x0 ^ y0 ^ x1 ^ y1);
        return (values & 1) == 0;
    }
    bool path_attr(Obj_id, std::uint32_t, int& m, const Page_pos&) {
        m = mode;
        return true;
    }
    bool path_attr_name(Obj_id, std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t, const std::string& text) {
        values += text.size();
        return true;
    }
    bool path_attr_raw(Obj_id, std::uint32_t, const std::uint8_t* bytes, std::uint32_t size) {
        for (std::uint32_t i = 0; i < size; ++i)
            values += bytes[i];
        return true;
    }
    bool path_attr_shared_known(const Page_pos&) { return known; }
    bool path_seg_point(std::int32_t x, std::int32_t y, std::uint32_t) {
        values += std::uint64_t(x) + std::uint64_t(y);
        return true;
    }
};

class Keep_half_sink : public Path_sink {
public:
    bool add_path(Obj_id id) override { return (obj_id_offset(id) & 1) == 0; }
};

// The folder of the store file, made once.
const std::string& store_path() {
    static const std::string path = [] {
        char name[] = "/tmp/fuzz_map_block.XXXXXX";
        check(mkdtemp(name) != nullptr);
        return std::string(name) + "/map.db";
    }();
    return path;
}

// The store file is opened once; each input rewrites its pages in the file.
// Every pin in this harness is released with discard, so each pin reads the
// file again and sees the current input.
struct Open_store {
    Store2_pager* pager = nullptr;
    std::uint32_t db = 0;
    int fd = -1;
};

void write_page(std::uint8_t* bytes, std::uint32_t tag, std::uint32_t flags, const std::uint8_t* body,
                std::size_t body_size) {
    Store2_page* page = Store2_page::from(bytes);
    page->init_header(tag, flags, page_size);
    std::memcpy(page->bytes() + Store2_page::header_bytes, body, body_size);
    page->set_checksum();
}

// The whole file: header, metadata page and zero pages up to the blocks.
void create_store() {
    std::vector<std::uint8_t> file;
    build_header_area(page_size, page_size, 1, file);
    file.resize(std::size_t(first_block + block_pages) * page_size, 0);
    std::uint8_t metadata[page_body] = {};
    metadata[4] = 2;  // the blob's length; no next page
    std::memcpy(metadata + Store2_page::blob_data_offset - Store2_page::header_bytes, "{}", 2);
    write_page(file.data() + page_size, Store2_page::tag_metadata, 4, metadata, sizeof metadata);
    std::ofstream out(store_path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

// Pages 8 to 10 from the input, written in place.
void write_blocks(int fd, const std::uint8_t* data, std::size_t size) {
    static std::uint8_t pages[block_pages * page_size];
    for (std::uint32_t k = 0; k < block_pages; ++k) {
        std::uint8_t body[page_body] = {};
        const std::size_t from = std::size_t(k) * page_body;
        if (from < size)
            std::memcpy(body, data + from, std::min<std::size_t>(page_body, size - from));
        write_page(pages + k * page_size, Store2_page::tag_map_block, body[0] & 1, body, page_body);
    }
    check(pwrite(fd, pages, sizeof pages, off_t(first_block) * page_size) == ssize_t(sizeof pages));
}

// The driver of one item, as the block cache and the queries run it.
template <class Visitor>
void decode_item(Page_id page, std::uint32_t start, std::uint32_t finish, std::uint32_t layer, Visitor& visitor) {
    Map_path_page_stream stream(page, int(start), int(finish), false, true);
    Packed_map_reader reader(stream);
    int records = 0;
    while (reader.read_path(visitor, layer) && !reader.past_first_buffer())
        check(++records < 100000);
}

void decode_block(Store2_pager& pager, std::uint32_t db) {
    const Page_id page = make_page_id(db, first_block);
    std::vector<std::uint32_t> starts;
    std::vector<std::uint32_t> layers;
    {
        Page_read_ptr pinned(pager, page);
        const std::uint32_t items = pinned->map_block_fits() ? std::min(pinned->item_count(), max_items) : 0;
        for (std::uint32_t i = 0; i < items; ++i) {
            starts.push_back(pinned->item_offset(i));
            layers.push_back(pinned->item_layer(i));
        }
    }
    std::vector<Path_bbox> boxes;
    Path_bbox_collector collector(boxes);
    Keep_half_sink sink;
    Path_rect_filter filter(sink, {0, 0, 1 << 20, 1 << 20});
    std::uint64_t values = 0;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::uint32_t finish = i + 1 < starts.size() ? starts[i + 1] : 0;
        Taking_visitor taking;
        taking.mode = int(i % 3);
        taking.known = (i & 4) != 0;
        decode_item(page, starts[i], finish, layers[i], taking);
        decode_item(page, starts[i], finish, layers[i], collector);
        decode_item(page, starts[i], finish, layers[i], filter);
        values += taking.values;
    }
    Map_path_page_stream by_id(make_path_id(page, 0, 0), false, true);
    Packed_map_reader reader(by_id);
    Taking_visitor taking;
    reader.read_path(taking, 0);
    check(values + taking.values + boxes.size() != 0xFFFFFFFFFFFFFFFFull);
}

Open_store& open_store() {
    static Open_store* store = [] {
        auto* opened = new Open_store;
        const std::string& path = store_path();
        opened->pager = new Store2_pager(path.substr(0, path.rfind('/')));
        Env_update update(true);
        get_navcore_env().pager = opened->pager;
        create_store();
        opened->db = opened->pager->open_db(path, false);
        opened->fd = open(path.c_str(), O_WRONLY);
        check(opened->fd >= 0);
        return opened;
    }();
    return *store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Open_store& store = open_store();
    write_blocks(store.fd, data, size);
    {
        // Held like the callers that walk a page's items hold theirs.
        const Page_read_ptr pins[block_pages] = {
            {*store.pager, make_page_id(store.db, first_block)},
            {*store.pager, make_page_id(store.db, first_block + 1)},
            {*store.pager, make_page_id(store.db, first_block + 2)}};
        decode_block(*store.pager, store.db);
    }
    for (std::uint32_t k = 0; k < block_pages; ++k)
        check(store.pager->pin_count(make_page_id(store.db, first_block + k)) == 0);
    return 0;
}
