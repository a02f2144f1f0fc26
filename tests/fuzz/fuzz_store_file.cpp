// Fuzzes opening a store database file through the pager: the fixed header,
// the metadata chain and its JSON, and the header and checksum of every page;
// then a metadata rewrite in a transaction. A damaged file must give an
// error, never a crash or undefined behaviour.
//
// Input: byte 0 holds flags: bit 0 takes the rest as the whole file (else as
// edits over a valid 4096-byte-page database with a two-page metadata chain,
// see fuzz_store_support.h), bit 1 sets the checksums of the pages again,
// bit 2 rewrites the metadata after reading every page.

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "fuzz_store_support.h"
#include "navcore_store_pager.h"

using namespace navcore;

namespace {

void make_base(Store2_pager& pager, const std::string& path) {
    const std::uint32_t db = pager.create_db(path, 4096);
    Json::Value metadata(Json::objectValue);
    metadata["version"] = 1;
    metadata["name"] = std::string(5000, 'm');
    metadata["layers"][0] = "roads";
    pager.write_metadata(db, metadata);
    Store2_pager::Txn_scope txn(pager);
    for (std::uint32_t tag : {Store2_page::tag_vector, Store2_page::tag_gist_node, Store2_page::tag_map_block}) {
        Page_write_ptr page(pager, pager.allocate_page(tag, 4, db, txn.txn()), txn.txn());
        page.bytes()[100] = std::uint8_t(tag);
    }
    txn.commit();
}

fuzz_store::Fuzz_database& database() {
    static fuzz_store::Fuzz_database made(make_base);
    return made;
}

void open_and_read(bool rewrite) {
    Store2_pager pager(database().folder, database().files);
    const std::uint32_t db = pager.open_db(database().path, true);
    const std::uint32_t pages = pager.db_slot(db).page_count;
    for (std::uint32_t index = 1; index < pages; ++index) {
        try {
            Page_read_ptr page(pager, make_page_id(db, index));
        } catch (const E_store_db_error&) {
        }
    }
    if (rewrite)
        pager.write_metadata(db, *pager.metadata(db));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    database();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t flags = data[0];
    std::vector<std::uint8_t> image;
    if (flags & 1) {
        image.assign(data + 1, data + size);
    } else {
        image = database().base();
        fuzz_store::apply_edits(image, data + 1, size - 1);
    }
    if ((flags & 2) && image.size() >= sizeof(Db_header_fmt)) {
        Db_header_fmt fmt;
        std::memcpy(&fmt, image.data(), sizeof fmt);
        fuzz_store::fix_checksums(image, fmt.header_size, fmt.page_size);
    }
    database().load(std::move(image));
    fuzz_store::Fuzz_database::run([&] { open_and_read((flags & 4) != 0); });
    return 0;
}
