#pragma once
// The open map dataset: the tables of its databases, the spatial index of
// each database, the box cache of the administrative regions, and the
// dataset-wide path query run_path_query.
//
// Lock: the dataset mutex "Sp_index::mutex" guards the index table, the box
// cache and its needs-filling flag and the visited pages; run_path_query
// holds it for the whole query (cache refill and sink calls included). The
// tables have their own reader-writer lock.

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

#include "navcore_dataset_tables.h"
#include "navcore_mutex.h"
#include "navcore_path_bbox.h"
#include "navcore_sp_index.h"

namespace navcore {

using Bbox_cache_entry = Path_bbox;

struct Bbox_cache {
    std::vector<Bbox_cache_entry> entries;
    bool needs_filling = false;
    Layer_id_set cached_layers;
};

class Global_dataset {
public:
    Global_dataset();
    Global_dataset(const Global_dataset&) = delete;
    Global_dataset& operator=(const Global_dataset&) = delete;
    Global_dataset(Global_dataset&&) = delete;
    Global_dataset& operator=(Global_dataset&&) = delete;

    Dataset_tables& tables() { return tables_; }
    CNamedMutex& mutex() { return mutex_; }

    // After a database joined the dataset, or before it is closed: the box
    // cache is refilled by the next query.
    void register_db(std::uint32_t db);
    void unregister_db(std::uint32_t db);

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
    CNamedMutex mutex_;
    Dataset_tables tables_;
    std::map<std::uint32_t, std::shared_ptr<Sp_index>> indexes_;
    Bbox_cache bbox_cache_;
    std::unordered_set<Page_id> parsed_pages_;
};

}  // namespace navcore
