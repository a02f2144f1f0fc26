/*
 * Writes the map database file for one build, in a fixed order that lets every cross-reference be
 * computed before any page is stored. The dataset metadata and hierarchy records go first into a
 * record stream, with long keyword payloads appended after them. Map block pages are then planned
 * to follow the record pages, and encoding them gives every written path its final id. The
 * metadata and hierarchy records are then encoded again with those ids and must land at the same
 * positions. The pager stores records, blocks and header in one transaction, four search trees in
 * a second, and the JSON metadata last. Planned page indexes are checked against the ones the
 * pager allocates.
 */
#include "map_database_writer.h"

#include <json/json.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "block_plan.h"
#include "dataset_record_writer.h"
#include "hier_record_writer.h"
#include "keyword_index_writer.h"
#include "map_block_assembler.h"
#include "navcore_bt_ext.h"
#include "navcore_rt_ext.h"
#include "path_records.h"
#include "record_pages.h"
#include "navcore_packed_map_writer.h"
#include "navcore_store_pager.h"
#include "navcore_store_uuid.h"
#include "tree_loader.h"

namespace map_builder {

namespace {

using map_writer::Bytes;
using navcore::Obj_id;
using navcore::Page_id;
using navcore::Store2_pager;

// One page size for the record stream, the block pages and the database, also reported in the
// stats.
constexpr std::uint32_t page_size = 8192;
// Record pages start at the pager's default metadata record page; block pages follow the last
// record page.
constexpr std::uint32_t first_record_page = Store2_pager::default_metadata_record_page_index;
// Keyword payloads longer than this go to the record pages, linked from the tree.
constexpr std::size_t max_inline_payload = 1024;

// Little-endian: 0x01020304 gives the bytes 04 03 02 01.
Bytes le_u32(std::uint32_t v) {
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

// The low word comes first, then the high word, giving 8 bytes.
Bytes le_u64(std::uint64_t v) {
    Bytes b = le_u32(std::uint32_t(v));
    const Bytes high = le_u32(std::uint32_t(v >> 32));
    b.insert(b.end(), high.begin(), high.end());
    return b;
}

void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

// The key is the four bounds as doubles, left, right, top, bottom, copied in the machine's own
// byte layout: 32 bytes.
Bytes rect_key(const navcore::Rect& r) {
    const double bounds[4] = {double(r.left), double(r.right), double(r.top), double(r.bottom)};
    Bytes key(sizeof bounds);
    std::memcpy(key.data(), bounds, sizeof bounds);
    return key;
}

// A private folder for the pager's transaction logs, removed at the end, so
// that builds running side by side never share a log name.
class Log_dir {
public:
    // mkdtemp replaces the XXXXXX in place and creates the folder, so the final name is read back
    // from the same buffer.
    explicit Log_dir(const std::string& parent) {
        std::string name = parent + "/.map_builder-logs-XXXXXX";
        if (!::mkdtemp(&name[0]))
            throw Build_error(parent + ": cannot make a folder for transaction logs");
        path_ = name;
    }
    // The error_code form keeps the destructor from throwing; the logs are removed even when write
    // throws.
    ~Log_dir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    Log_dir(const Log_dir&) = delete;
    Log_dir& operator=(const Log_dir&) = delete;
    Log_dir(Log_dir&&) = delete;
    Log_dir& operator=(Log_dir&&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// One map block page as planned and encoded.
struct Block_page {
    // The first page of the block; its continuation pages take the indexes that follow.
    std::uint32_t index = 0;  // page index in the database
    map_writer::Plan_page plan;
    std::unique_ptr<map_writer::Map_block_assembler> assembler;
    // rtree_items turns these counts into a first record number and a count for each item.
    std::vector<std::uint32_t> item_records;  // records per item
};

// Holds the ids computed in each stage (path_ids_, hier_ids_, blocks_) and the stats, for use by
// the later stages. write runs all stages once, in order.
class Database_writer {
public:
    Database_writer(const std::string& path, const std::string& log_dir, const Database_content& c,
                    const Progress& progress)
        : path_(path),
          log_dir_(log_dir),
          c_(c),
          progress_(progress),
          layers_(c.table.layers()),
          path_ids_(c.features.size(), navcore::null_obj_id),
          hier_ids_(c.hierarchy.objects.size()) {
        stats_.page_size = page_size;
        stats_.paths_per_layer.assign(layers_.size(), 0);
        // Until the blocks are laid out, every path that will be written has a
        // stand-in id: records that point to it take their final size.
        for (std::size_t i = 0; i < c.features.size(); ++i)
            if (map_writer::fits_block_page(rect_of(c.features[i].bbox())))
                path_ids_[i] = navcore::make_path_id(navcore::make_page_id(0, 1), 0, 0);
    }

    // The record stream comes first because the first block page index depends on how many record
    // pages it fills.
    Database_stats write() {
        map_writer::Record_stream records(page_size);
        records.append(map_writer::encode_dataset_metadata(dataset_metadata()));
        place_hier_records(records);
        // Long keyword payloads are appended to the same stream, after the hierarchy records.
        std::vector<map_writer::Tree_item> keywords = keyword_items(records);
        std::vector<map_writer::Tree_item> parents = parent_items();
        report("hierarchy records", std::to_string(c_.hierarchy.objects.size()) + " objects, " +
                                        std::to_string(stats_.keywords) + " keys, on " +
                                        std::to_string(records.page_count()) + " record pages");
        // The dataset header page is counted as a record page.
        stats_.record_pages = records.page_count() + 1;  // and the dataset header

        // Planned only after every record, including linked keyword payloads, has been appended.
        plan_blocks(first_record_page + records.page_count());
        encode_blocks();
        // Must follow encode_blocks so that the hierarchy records carry the block path ids.
        const map_writer::Record_stream final_records = rewrite_records(records);

        // The logs folder sits in the folder given as log_dir and is removed when write returns or
        // throws.
        Log_dir logs(log_dir_);
        Store2_pager pager(logs.path());
        const std::uint32_t db = pager.create_db(path_, page_size);
        {
            Store2_pager::Txn_scope txn(pager);
            store_records(pager, db, final_records);
            store_blocks(pager, db);
            store_dataset_header(pager, db);
            if (!txn.commit())
                throw Build_error(path_ + ": the map pages could not be written");
        }
        // The page count before the trees, so that the pages the trees take can be counted.
        const std::uint32_t before_trees = pager.db_slot(db).page_count;
        {
            Store2_pager::Txn_scope txn(pager);
            load(pager, db, Store2_pager::default_rtree_root_page_index, navcore::rt_rect_ext, rtree_items());
            load(pager, db, Store2_pager::default_keyword_btree_root_page_index, navcore::bt_str_ext, keywords);
            load(pager, db, Store2_pager::default_parent_keyword_btree_root_page_index, navcore::bt_str_ext, parents);
            load(pager, db, Store2_pager::default_source_id_map_btree_root_page_index, navcore::bt_int64_ext,
                 source_items());
            if (!txn.commit())
                throw Build_error(path_ + ": the search trees could not be written");
        }
        // The four tree roots lie at fixed default indexes and are added to the pages allocated in
        // this transaction.
        stats_.tree_pages = pager.db_slot(db).page_count - before_trees + 4;
        if (!pager.write_metadata(db, metadata_json()))
            throw Build_error(path_ + ": the metadata could not be written");
        stats_.total_pages = pager.db_slot(db).page_count - 1;
        pager.close_db(db);
        report("search trees", std::to_string(stats_.tree_pages) + " pages");
        struct stat st {};
        // file_size stays 0 if stat fails.
        if (::stat(path_.c_str(), &st) == 0)
            stats_.file_size = std::uint64_t(st.st_size);
        return stats_;
    }

private:
    void report(const std::string& stage, const std::string& counts) const {
        // The callback may be empty, and then nothing is reported.
        if (progress_)
            progress_(stage, counts);
    }

    // ---- dataset metadata record ----------------------------------------------------

    map_writer::Dataset_metadata dataset_metadata() const {
        // Called for both the first and the second pass. It reads only the layer table, so both
        // passes give the same bytes, and this first record shifts every later position. Languages
        // and layers are numbered by their position in the table.
        map_writer::Dataset_metadata m;
        const Layer_table& t = c_.table;
        for (std::size_t i = 0; i < t.languages().size(); ++i)
            m.languages.push_back({std::uint32_t(i), t.languages()[i].locale});
        for (std::size_t i = 0; i < layers_.size(); ++i)
            m.layers.push_back({std::uint32_t(i), std::uint32_t(layers_[i].type), layers_[i].name});
        for (std::size_t i = 0; i < t.hier_tags().size(); ++i) {
            const Hier_tag_def& def = t.hier_tags()[i];
            map_writer::Dataset_hier_tag tag;
            tag.index = std::uint32_t(i);
            tag.types = 1;
            tag.name = def.name;
            // Only names whose locale matches a language of the table are kept, each under that
            // language's index.
            for (const auto& name : def.names)
                for (std::size_t l = 0; l < t.languages().size(); ++l)
                    if (t.languages()[l].locale == name.first)
                        tag.names.emplace_back(std::uint32_t(l), name.second);
            // A tag lists every layer whose hierarchy level is among the tag's levels.
            for (std::size_t l = 0; l < layers_.size(); ++l)
                if (std::find(def.levels.begin(), def.levels.end(), layers_[l].hierarchy) != def.levels.end())
                    tag.layers.push_back(std::uint32_t(l));
            m.hier_tags.push_back(std::move(tag));
        }
        return m;
    }

    // ---- hierarchy records ----------------------------------------------------------

    map_writer::Hier_record hier_record(std::size_t index) const {
        // Built from the current hier_ids_ and path_ids_, so the second pass writes the ids known
        // by then.
        const Hier_object& o = c_.hierarchy.objects[index];
        map_writer::Hier_record r;
        r.value = std::uint32_t(usual_admin_level(o.level));
        r.point = {o.point.x, o.point.y};
        // An object without a box gets a zero-size box at its point.
        r.box = o.bbox.empty() ? navcore::Rect{o.point.x, o.point.y, o.point.x, o.point.y} : rect_of(o.bbox);
        if (o.parent >= 0)
            r.links.push_back({hier_ids_[std::size_t(o.parent)], 0});
        // Features with a null path id are left out.
        for (std::uint32_t f : o.features)
            if (path_ids_[f] != navcore::null_obj_id)
                r.paths.push_back(path_ids_[f]);
        for (const Name& n : o.names) {
            map_writer::Hier_name name;
            name.language = n.language;
            name.text = n.text;
            r.names.push_back(std::move(name));
        }
        if (o.tag >= 0)
            r.tags.push_back(std::uint32_t(o.tag));
        for (const House_item& h : o.items) {
            map_writer::Hier_item item;
            item.text = h.text;
            if (path_ids_[h.feature] != navcore::null_obj_id)
                item.paths.push_back(path_ids_[h.feature]);
            r.items.push_back(std::move(item));
        }
        return r;
    }

    // Places the records before the path ids are known: pointers have a fixed
    // size, so every record keeps its place when it is written again.
    void place_hier_records(map_writer::Record_stream& records) {
        // Each id comes from the record's page and its offset in the stream.
        for (std::size_t i = 0; i < hier_ids_.size(); ++i) {
            const map_writer::Record_pos pos = records.append(map_writer::encode_hier_record(hier_record(i)));
            hier_ids_[i] = navcore::make_hier_obj_id(record_page_id(pos.page), pos.offset);
        }
        // Marks where the hierarchy records end, so that rewrite_records can copy the keyword
        // payloads appended later.
        hier_end_ = records.bytes().size();
    }

    Page_id record_page_id(std::uint32_t ordinal) const {
        // Ordinal 0 is page first_record_page.
        return navcore::make_page_id(0, first_record_page + ordinal);
    }

    map_writer::Record_stream rewrite_records(const map_writer::Record_stream& placed) const {
        map_writer::Record_stream out(page_size);
        out.append(map_writer::encode_dataset_metadata(dataset_metadata()));
        for (std::size_t i = 0; i < hier_ids_.size(); ++i) {
            const map_writer::Record_pos pos = out.append(map_writer::encode_hier_record(hier_record(i)));
            // The record ids are already stored in keyword payloads, parent payloads and block
            // path records. A record that moves would leave those ids stale, so this throws.
            if (navcore::make_hier_obj_id(record_page_id(pos.page), pos.offset) != hier_ids_[i])
                throw Build_error(path_ + ": hierarchy record " + std::to_string(i) + " changed its size");
        }
        const Bytes& tail = placed.bytes();
        // The bytes after the hierarchy records are copied unchanged, so linked payloads keep the
        // positions their links name.
        out.append(Bytes(tail.begin() + std::ptrdiff_t(hier_end_), tail.end()));
        return out;
    }

    // ---- keyword index --------------------------------------------------------------

    std::vector<std::uint32_t> region_codes(std::size_t object) const {
        std::vector<std::uint32_t> codes;
        // chain[0] is the object itself and is skipped. Codes are hierarchy index + 1 of the
        // administrative ancestors, matching the code parent_items stores.
        const std::vector<int> chain = c_.hierarchy.chain(int(object));
        for (std::size_t i = 1; i < chain.size(); ++i)
            if (is_admin(c_.hierarchy.objects[std::size_t(chain[i])].level))
                codes.push_back(std::uint32_t(chain[i]) + 1);
        return codes;
    }

    std::vector<map_writer::Tree_item> keyword_items(map_writer::Record_stream& records) {
        // Name records by display text: each lists, per tag, the objects of that name.
        std::map<std::string, map_writer::Keyword_name> names;
        // Only objects with a tag are indexed, grouped by exact name text. seen counts a name
        // repeated on one object once.
        for (std::size_t i = 0; i < hier_ids_.size(); ++i) {
            const Hier_object& o = c_.hierarchy.objects[i];
            if (o.tag < 0)
                continue;
            std::set<std::string> seen;
            for (const Name& n : o.names) {
                if (!seen.insert(n.text).second)
                    continue;
                map_writer::Keyword_name& name = names[n.text];
                if (name.display.empty()) {
                    name.display = n.text;
                    name.normalized = map_writer::normalize_keyword(n.text);
                }
                // Region codes are merged without duplicates, in the order first met.
                for (std::uint32_t code : region_codes(i))
                    if (std::find(name.regions.begin(), name.regions.end(), code) == name.regions.end())
                        name.regions.push_back(code);
                auto tag = std::find_if(name.tag_objects.begin(), name.tag_objects.end(),
                                        [&o](const auto& t) { return t.first == std::uint32_t(o.tag); });
                if (tag == name.tag_objects.end())
                    tag = name.tag_objects.insert(name.tag_objects.end(), {std::uint32_t(o.tag), {}});
                tag->second.push_back(hier_ids_[i]);
            }
        }
        // Keys: every word start of a name; the key at the name's start is a front match.
        std::map<std::pair<std::string, bool>, std::vector<const Bytes*>> keys;
        std::vector<Bytes> encoded;
        // Reserving names.size() means the push_backs below never reallocate, so the pointers
        // stored in keys stay valid.
        encoded.reserve(names.size());
        for (const auto& entry : names) {
            const map_writer::Keyword_name& name = entry.second;
            // Names that normalize to nothing, and empty encoded records, get no keys.
            if (name.normalized.empty())
                continue;
            encoded.push_back(map_writer::encode_name_record(name));
            if (encoded.back().empty())
                continue;
            for (std::size_t start : map_writer::word_starts(name.normalized))
                keys[{name.normalized.substr(start), start == 0}].push_back(&encoded.back());
        }
        std::vector<map_writer::Tree_item> items;
        for (const auto& entry : keys) {
            map_writer::Tree_item item;
            item.key = map_writer::keyword_key(entry.first.first);
            // Keys longer than the tree allows are dropped with their payloads.
            if (item.key.size() > std::size_t(navcore::gist_max_key))
                continue;
            std::vector<Bytes> list;
            for (const Bytes* record : entry.second)
                list.push_back(*record);
            item.data = map_writer::encode_keyword_payload(entry.first.second, list);
            // A payload over 1024 bytes moves into the record stream; the tree keeps its
            // front-match flag, size, page index and offset.
            if (item.data.size() > max_inline_payload) {
                const map_writer::Record_pos pos = records.append(item.data);
                item.data = map_writer::encode_linked_payload(entry.first.second, std::uint32_t(item.data.size()),
                                                              first_record_page + pos.page, std::uint16_t(pos.offset));
            }
            items.push_back(std::move(item));
        }
        map_writer::sort_string_tree_items(items);
        // The stats count the tree items kept, not the names.
        stats_.keywords = items.size();
        return items;
    }

    std::vector<map_writer::Tree_item> parent_items() const {
        std::vector<map_writer::Tree_item> items;
        std::set<std::pair<Bytes, Bytes>> seen;
        for (std::size_t i = 0; i < hier_ids_.size(); ++i) {
            const Hier_object& o = c_.hierarchy.objects[i];
            if (!is_admin(o.level))
                continue;
            // The payload pairs the object's region code with its record id.
            const Bytes data = map_writer::encode_parent_payload(std::uint32_t(i) + 1, hier_ids_[i]);
            for (const Name& n : o.names) {
                const std::string canonical = map_writer::normalize_keyword(n.text);
                for (std::size_t start : map_writer::word_starts(canonical)) {
                    Bytes key = map_writer::keyword_key(canonical.substr(start));
                    // The set drops a repeated key with the same payload, for example a word
                    // shared by two names of one object.
                    if (key.size() <= std::size_t(navcore::gist_max_key) && seen.insert({key, data}).second)
                        items.push_back({std::move(key), data});
                }
            }
        }
        map_writer::sort_string_tree_items(items);
        return items;
    }

    // ---- map blocks -----------------------------------------------------------------

    const Path_link* link_of(std::size_t feature, Path_link& link) const {
        // Fills the caller's link from the owner's record id and tag; the returned pointer is only
        // good while that link lives. Features without an owner get nullptr.
        const int owner = c_.hierarchy.owner[feature];
        if (owner < 0)
            return nullptr;
        const Obj_id id = hier_ids_[std::size_t(owner)];
        link.page_index = navcore::obj_id_page_index(id);
        link.offset = std::uint16_t(navcore::obj_id_offset(id));
        link.tag = c_.hierarchy.objects[std::size_t(owner)].tag;
        return &link;
    }

    void plan_blocks(std::uint32_t first_block_page) {
        std::vector<map_writer::Plan_path> paths;
        std::vector<Path_size> sizes;
        paths.reserve(c_.features.size());
        sizes.reserve(c_.features.size());
        for (std::size_t i = 0; i < c_.features.size(); ++i) {
            const Feature& f = c_.features[i];
            Path_link link;
            paths.push_back({f.layer, rect_of(f.bbox())});
            sizes.emplace_back(f, layers_[f.layer], link_of(i, link));
        }
        std::vector<std::uint32_t> skipped;
        std::vector<map_writer::Plan_page> plan = map_writer::plan_blocks(
            paths, page_size, [&sizes](std::uint32_t p, const navcore::Rect& r) { return sizes[p].on(r); }, skipped);
        stats_.skipped_paths = skipped.size();
        std::uint32_t next = first_block_page;
        for (map_writer::Plan_page& p : plan) {
            Block_page page;
            page.index = next;
            // Pages are numbered one after another, each taking 1 + continuation_pages indexes.
            // With first 10 and continuations 0, 2, 0 the pages get 10, 11 and 14, and block_pages
            // is 15 − 10 = 5.
            next += 1 + p.continuation_pages;
            page.plan = std::move(p);
            blocks_.push_back(std::move(page));
        }
        stats_.block_pages = next - first_block_page;
    }

    void encode_blocks() {
        // Each page's assembler is kept for store_blocks, which writes the encoded pages later.
        for (Block_page& page : blocks_) {
            const map_writer::Block_params params = block_params(page.plan.rect);
            page.assembler = std::make_unique<map_writer::Map_block_assembler>(page_size, params);
            for (const map_writer::Plan_item& item : page.plan.items) {
                page.assembler->begin_item(item.layer);
                page.item_records.push_back(std::uint32_t(item.paths.size()));
                for (std::uint32_t f : item.paths) {
                    Path_link link;
                    const Bytes record = map_writer::encode_path_record(
                        path_record(c_.features[f], layers_[item.layer], params, link_of(f, link)));
                    const std::uint32_t offset = page.assembler->add_record(record);
                    // Replaces the id set in the constructor with the block page, the offset the
                    // assembler returned, and the layer.
                    path_ids_[f] = navcore::make_path_id(navcore::make_page_id(0, page.index), offset, item.layer);
                    ++stats_.paths_per_layer[item.layer];
                }
            }
        }
        std::uint64_t paths = 0;
        for (std::uint64_t n : stats_.paths_per_layer)
            paths += n;
        report("map blocks", std::to_string(paths) + " paths on " + std::to_string(blocks_.size()) + " pages and " +
                                 std::to_string(stats_.block_pages - blocks_.size()) + " continuation pages; " +
                                 std::to_string(stats_.skipped_paths) + " paths wider than a page skipped");
    }

    // ---- store ------------------------------------------------------------------------

    void expect_page(Page_id got, std::uint32_t index) const {
        // Ids are already embedded in records and trees, so the pager must hand out exactly the
        // planned indexes.
        if (navcore::page_id_index(got) != index)
            throw Build_error(path_ + ": page " + std::to_string(navcore::page_id_index(got)) +
                              " was allocated where page " + std::to_string(index) + " was planned");
    }

    void store_records(Store2_pager& pager, std::uint32_t db, const map_writer::Record_stream& records) const {
        const std::vector<Page_id> pages = map_writer::store_record_stream(pager, db, records, first_record_page);
        for (std::size_t i = 0; i < pages.size(); ++i)
            expect_page(pages[i], first_record_page + std::uint32_t(i));
    }

    void store_blocks(Store2_pager& pager, std::uint32_t db) const {
        for (const Block_page& page : blocks_) {
            const std::vector<Page_id> pages = map_writer::store_map_block(pager, db, *page.assembler);
            // Encoding may not spill onto more pages than were planned, because the following
            // blocks' indexes were fixed from that plan.
            if (pages.size() != 1 + page.plan.continuation_pages)
                throw Build_error(path_ + ": a map block page holds more than was planned");
            for (std::size_t i = 0; i < pages.size(); ++i)
                expect_page(pages[i], page.index + std::uint32_t(i));
        }
    }

    void store_dataset_header(Store2_pager& pager, std::uint32_t db) const {
        // The box covers every feature, including skipped ones; the path count leaves the skipped
        // paths out.
        World_rect box;
        for (const Feature& f : c_.features)
            box.add(f.bbox());
        map_writer::Byte_vector_stream stream;
        navcore::Packed_map_writer w(stream);
        w.write_varint32(1);
        w.write_svarint32(box.left);
        w.write_svarint32(box.top);
        w.write_svarint32(box.right);
        w.write_svarint32(box.bottom);
        w.write_varint64(c_.features.size() - stats_.skipped_paths);
        w.write_varint64(c_.hierarchy.objects.size());
        map_writer::Record_stream header(page_size);
        header.append(stream.take(w.tell()));
        map_writer::store_record_stream(pager, db, header, Store2_pager::default_dataset_header_page_index);
    }

    std::vector<map_writer::Tree_item> rtree_items() const {
        std::vector<std::pair<std::uint64_t, map_writer::Tree_item>> keyed;
        for (const Block_page& page : blocks_) {
            const navcore::Rect& r = page.plan.rect;
            map_writer::Tree_item item;
            item.key = rect_key(r);
            // The data is the page's external id, the item count, then for each item its layer,
            // first record number and record count. Counts 3 and 5 give first records 0 and 3.
            item.data = le_u32(Store2_pager::page_id_to_ext(navcore::make_page_id(0, page.index)));
            append(item.data, le_u32(std::uint32_t(page.plan.items.size())));
            std::uint32_t start = 0;
            for (std::size_t i = 0; i < page.plan.items.size(); ++i) {
                append(item.data, le_u32(page.plan.items[i].layer));
                append(item.data, le_u32(start));
                append(item.data, le_u32(page.item_records[i]));
                start += page.item_records[i];
            }
            // The centre is summed in 64 bits, because two int32 bounds can overflow when added.
            const std::int32_t cx = std::int32_t((std::int64_t(r.left) + r.right) / 2);
            const std::int32_t cy = std::int32_t((std::int64_t(r.top) + r.bottom) / 2);
            keyed.emplace_back(map_writer::hilbert_index(cx, cy), std::move(item));
        }
        // Block pages are ordered along the Hilbert curve; stable_sort keeps plan order for equal
        // indexes.
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<map_writer::Tree_item> items;
        for (auto& k : keyed)
            items.push_back(std::move(k.second));
        return items;
    }

    std::vector<map_writer::Tree_item> source_items() const {
        std::vector<map_writer::Tree_item> items;
        for (std::size_t i = 0; i < c_.features.size(); ++i)
            if (path_ids_[i] != navcore::null_obj_id && layers_[c_.features[i].layer].is_road())
                items.push_back({le_u64(c_.features[i].source_id), le_u64(path_ids_[i])});
        map_writer::sort_int64_tree_items(items);
        return items;
    }

    void load(Store2_pager& pager, std::uint32_t db, std::uint32_t root, const navcore::gist_ext_t& ext,
              const std::vector<map_writer::Tree_item>& items) const {
        const int rc = map_writer::load_tree(pager, db, root, ext, items);
        // The error names the root page and the tree's return code.
        if (rc != navcore::RCOK)
            throw Build_error(path_ + ": the search tree at page " + std::to_string(root) + " could not be built (" +
                              navcore::gist_rc_name(rc) + ")");
    }

    // ---- JSON metadata ----------------------------------------------------------------

    std::string coverage() const {
        std::string text;
        for (const Hier_object& o : c_.hierarchy.objects) {
            // Collects the first name of each country-level object. A name already found anywhere
            // in the text, even inside a longer name, is not added again.
            if (o.level != Hier_level::country || o.names.empty())
                continue;
            const std::string& name = o.names.front().text;
            if (text.find(name) != std::string::npos)
                continue;
            text += (text.empty() ? "" : ", ") + name;
        }
        // With no country names the map name is used.
        return text.empty() ? c_.name : text;
    }

    std::string default_position() const {
        World_rect box;
        for (const Feature& f : c_.features)
            box.add(f.bbox());
        double lon = 0;
        double lat = 0;
        // The centre of all feature boxes, summed in 64 bits. The radians returned are turned into
        // degrees and written as "lon lat 1:10000".
        navcore::Map_global_csys::world_to_lon_lat(std::int32_t((std::int64_t(box.left) + box.right) / 2),
                                                   std::int32_t((std::int64_t(box.top) + box.bottom) / 2), lon, lat);
        constexpr double degrees = 180.0 / 3.14159265358979323846;
        char text[64];
        std::snprintf(text, sizeof text, "%f %f 1:%d", lon * degrees, lat * degrees, 10000);
        return text;
    }

    Json::Value metadata_json() const {
        std::random_device random;
        std::vector<std::uint8_t> bytes(navcore::Store_uuid::uuid_length);
        for (std::uint8_t& b : bytes)
            b = std::uint8_t(random());
        const navcore::Store_uuid uuid(bytes);
        Json::Value props(Json::objectValue);
        props["dataset:name"] = c_.name;
        props["dataset:supplier"] = "OpenStreetMap contributors";
        props["dataset:copyright"] = "Map data (c) OpenStreetMap contributors, ODbL 1.0";
        props["dataset:coverage"] = coverage();
        props["dataset:description"] = "Map built from OpenStreetMap data by map_builder";
        props["dataset:source-date"] = c_.source_date;
        props["dataset:release-date"] = c_.release_date;
        props["map-id"] = c_.name;
        props["base-map-id"] = c_.name;
        props["dataset:default-position"] = default_position();
        Json::Value root(Json::objectValue);
        root["version"] = 1;
        root["uuid"] = navcore::store_uuid_format(uuid);
        root["props"] = props;
        return root;
    }

    const std::string path_;
    const std::string log_dir_;
    // The content and progress callback are held by reference and must outlive the writer.
    const Database_content& c_;
    const Progress& progress_;
    const std::vector<Layer_def>& layers_;
    // Indexed by feature; null for features that are not written.
    std::vector<Obj_id> path_ids_;
    std::vector<Obj_id> hier_ids_;
    std::size_t hier_end_ = 0;
    std::vector<Block_page> blocks_;
    Database_stats stats_;
};

}  // namespace

Database_stats write_map_database(const std::string& path, const std::string& log_dir, const Database_content& content,
                                  const Progress& progress) {
    // A temporary writer used once; write throws Build_error on every failure it detects.
    return Database_writer(path, log_dir, content, progress).write();
}

}  // namespace map_builder
