#pragma once
// The open map dataset: the tables of its databases, the spatial index of
// each database, the box cache of the administrative regions, the
// dataset-wide path query run_path_query, the keyword index with its
// synonyms, and the display form of names.
//
// Registering a database reads its metadata record (page 7: languages,
// layers, name classes, hierarchy tags) into the dataset-wide tables, adds
// the three predefined item tags and rebuilds the index of tag names. Names
// equal but for case are one entry; the first database to bring a name fixes
// its place. Tables only grow.
//
// Lock: the dataset mutex "Sp_index::mutex" guards the index table, the box
// cache and its needs-filling flag and the visited pages; run_path_query
// holds it for the whole query (cache refill and sink calls included). The
// tables have their own reader-writer lock.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "navcore_dataset_tables.h"
#include "navcore_packed_map_reader.h"
#include "navcore_mutex.h"
#include "navcore_path_bbox.h"
#include "navcore_sp_index.h"

namespace navcore {

using Bbox_cache_entry = Path_bbox;

class Keyword_index;

// Full prefix, brief prefix, full suffix, brief suffix, a fifth text kept as read.
using Name_class_entry = std::array<std::string, 5>;

struct Name_class_record {
    std::map<Obj_id, Name_class_entry> entries;  // dataset-wide language -> entry
    std::map<std::uint32_t, Obj_id> local_ids;   // db slot -> local id
};

struct Hier_tag_record {
    static constexpr std::uint32_t type_layer = 1;
    static constexpr std::uint32_t type_nameclass = 2;
    static constexpr std::uint32_t type_item = 4;

    std::uint32_t types = 0;
    std::map<Obj_id, std::string> names;  // dataset-wide language -> localized name
    std::string fallback_name;
    std::set<std::string> keywords;
    Layer_id_set layers;
    std::string name;
    Obj_id id = null_obj_id;
    std::map<std::uint32_t, Obj_id> local_ids;  // db slot -> local id
};

// West, south, east, north in radians; empty: minima at the largest double,
// maxima at the lowest.
struct Geo_rect {
    double west, south, east, north;
    static Geo_rect empty_rect();
    bool empty() const { return west > east || south > north; }
};

// A name as stored: its text, language and name class (null: none).
struct Name_view {
    const std::string& text;
    Obj_id lang_id;
    Obj_id nameclass_id;
};

enum Name_format : int { name_full = 0, name_brief = 1, name_bare = 2 };

struct Bbox_cache {
    std::vector<Bbox_cache_entry> entries;
    bool needs_filling = false;
    Layer_id_set cached_layers;
};

class Global_dataset {
public:
    Global_dataset();
    ~Global_dataset();
    Global_dataset(const Global_dataset&) = delete;
    Global_dataset& operator=(const Global_dataset&) = delete;
    Global_dataset(Global_dataset&&) = delete;
    Global_dataset& operator=(Global_dataset&&) = delete;

    Dataset_tables& tables() { return tables_; }
    CNamedMutex& mutex() { return mutex_; }

    // After the page store opened a database: reads its metadata record into
    // the tables (a damaged record keeps what was read, with an abort line),
    // adds the predefined tags and marks the box cache stale. Returns db.
    std::uint32_t register_db(std::uint32_t db);
    // Before a database is closed; the tables keep its entries.
    void unregister_db(std::uint32_t db);
    std::uint32_t invalidate_bbox_cache(std::uint32_t db);

    Keyword_index& keyword_index() { return *keyword_index_; }

    // ---- global object tables ----------------------------------------------------
    // The local id of a dataset-wide language, name class or hierarchy tag in
    // db; ids of a database pass unchanged; none: the null id.
    Obj_id local_id(Obj_id global, std::uint32_t db) const;
    Obj_id find_lang_id(const std::string& name) const;
    Obj_id find_layer_id(const std::string& name) const;
    std::uint32_t hier_tag_count() const;
    Hier_tag_record hier_tag_record(Obj_id tag_id) const;
    std::string hier_tag_name(Obj_id tag_id) const;
    // Tags (dataset-wide, and local in each opened database) with layers whose
    // localized name begins with the prefix; the code point after the prefix
    // in each longer name goes to allowed_next when it is given.
    std::unordered_set<Obj_id> match_hier_tags(const std::string& prefix,
                                               std::set<std::uint32_t>* allowed_next) const;

    // The display text of a name: the name class's prefix and suffix (format
    // full or brief) when the text lacks them, or else the tag's localized
    // name in parentheses when the text does not hold it.
    std::string format_name(const Name_view& name, Name_format format, Obj_id tag_id) const;
    // The extent of the administrative areas below country level of a database.
    Geo_rect db_bbox(std::uint32_t db);

    // The index of a database, built on first use; the caller holds the mutex.
    std::shared_ptr<Sp_index> get_sp_index(std::uint32_t db);
    Layer_id_set select_layers(const std::function<bool(const std::string&, const Layer_record&)>& test) const {
        return tables_.select_layers(test);
    }

    // Fills the box cache when it needs filling; true when it did. The caller
    // holds the mutex.
    bool check_bbox_cache();
    const Bbox_cache& bbox_cache() const { return bbox_cache_; }
    std::unordered_set<Page_id>& parsed_pages() { return parsed_pages_; }

    // Every path of the layers in dbs whose box meets the query's box goes to
    // the sink (false from the sink stops): the cached layers from the box
    // cache, the others through the spatial indexes.
    void run_path_query(Sp_index::Query& query, const std::unordered_set<std::uint32_t>& dbs, Layer_id_set layers,
                        Path_sink& sink, bool use_cache);

private:
    void read_packed_metadata(std::uint32_t db);
    void add_predefined_hier_tags(std::uint32_t db);
    void update_hier_tag_keyword_index();
    Obj_id intern_hier_tag(std::uint32_t db, std::uint32_t index, const std::string& name, std::uint32_t types);
    void set_hier_tag_name(Obj_id tag, Obj_id local_lang, const std::string& text);
    Obj_id intern_lang(std::uint32_t db, std::uint32_t index, const std::string& name);
    Obj_id intern_name_class(std::uint32_t db, std::uint32_t index, const std::string& name);
    bool read_name_class(Packed_map_reader& reader, std::uint32_t db);
    bool read_hier_tag(Packed_map_reader& reader, std::uint32_t db);
    std::string format_by_name_class(const Name_view& name, Name_format format) const;

    CNamedMutex mutex_;
    Dataset_tables tables_;
    // The records below beside tables_; registration writes, queries read.
    mutable std::shared_mutex records_mutex_;
    std::map<std::string, Obj_id> langs_by_name_;  // lower-cased locale -> dataset-wide id
    std::map<Obj_id, std::map<std::uint32_t, Obj_id>> lang_local_ids_;
    std::vector<Name_class_record> name_classes_;
    std::vector<Hier_tag_record> hier_tags_;
    std::multimap<std::string, Obj_id> hier_tag_keywords_;  // lower-cased localized name -> tag
    std::shared_ptr<Keyword_index> keyword_index_;
    std::map<std::uint32_t, std::shared_ptr<Sp_index>> indexes_;
    Bbox_cache bbox_cache_;
    std::unordered_set<Page_id> parsed_pages_;
};

}  // namespace navcore
