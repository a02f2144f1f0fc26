// Fuzzes opening a store database file through the pager: the replay of a
// transaction log left beside it, the fixed header, the metadata chain and
// its JSON, and the header and checksum of every page; then a metadata
// rewrite in a transaction. A damaged file must give an error, never a crash
// or undefined behaviour.
//
// Input: byte 0 holds flags: bit 3 aims the rest at a log that an
// interrupted commit of the database left (pre-images of pages 8 and 9, page
// 12 new), else at the database (a valid 4096-byte-page database with a
// two-page metadata chain); bit 4 puts that commit's pages into the database;
// bit 0 takes the rest as the whole file, else as edits over it (see
// fuzz_store_support.h); bit 1 sets the checksums of the database's pages
// again; bit 2 rewrites the metadata after reading every page.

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

std::vector<std::uint8_t> make_log() {
    const std::vector<std::uint8_t>& base = database().base();
    std::vector<std::uint8_t> log;
    for (const std::uint32_t index : {8u, 9u, 12u}) {
        Txn_log_entry_fmt header{};
        header.magic = txn_log_magic;
        header.version = txn_log_version;
        header.txn = 1;
        header.path_length = std::uint32_t(database().path.size());
        header.page_index = index;
        header.page_data_length = index == 12 ? 0 : 4096;
        const std::uint8_t* pre_image = index == 12 ? nullptr : base.data() + std::size_t(index) * 4096;
        const std::vector<std::uint8_t> entry = txn_log_entry_bytes(header, database().path, pre_image);
        log.resize((log.size() + txn_log_entry_alignment - 1) / txn_log_entry_alignment * txn_log_entry_alignment);
        log.insert(log.end(), entry.begin(), entry.end());
    }
    return log;
}

// The interrupted commit's pages: page 9 changed, page 12 added.
void write_commit_pages(std::vector<std::uint8_t>& db) {
    db[9 * 4096 + 200] ^= 0x5A;
    Store2_page::from(db.data() + 9 * 4096)->set_checksum();
    db.insert(db.end(), db.begin() + 10 * 4096, db.begin() + 11 * 4096);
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

const std::vector<std::uint8_t>& base_log() {
    static const std::vector<std::uint8_t> made = make_log();
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    base_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t flags = data[0];
    const bool with_log = (flags & 8) != 0;
    std::vector<std::uint8_t> image = database().base();
    std::vector<std::uint8_t> log = with_log ? base_log() : std::vector<std::uint8_t>();
    if (with_log && (flags & 16))
        write_commit_pages(image);
    std::vector<std::uint8_t>& target = with_log ? log : image;
    if (flags & 1)
        target.assign(data + 1, data + size);
    else
        fuzz_store::apply_edits(target, data + 1, size - 1);
    if ((flags & 2) && image.size() >= sizeof(Db_header_fmt)) {
        Db_header_fmt fmt;
        std::memcpy(&fmt, image.data(), sizeof fmt);
        fuzz_store::fix_checksums(image, fmt.header_size, fmt.page_size);
    }
    database().load(std::move(image));
    if (with_log)
        database().files.files[txn_log_file_path(database().folder, 1)] = std::move(log);
    fuzz_store::Fuzz_database::run([&] { open_and_read((flags & 4) != 0); });
    return 0;
}
