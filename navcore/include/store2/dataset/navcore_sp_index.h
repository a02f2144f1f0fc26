#pragma once
// The spatial index of one map database: the four search trees at their
// fixed pages (R-tree of map block pages at 2, keyword B-trees at 4 and 5,
// source-id map at 6), and the merged path query over several databases.
//
// R-tree leaf entry: key = doubles x low, x high, y low, y high of a map block
// page; data (little-endian) = external page reference, n, then n entries of
// 12 bytes whose first word is the layer index of item i of that page
// (0xFFFFFFFF: none).
//
// A Path_query keeps one cursor per database and, per database, at most one
// fetched item; next() serves the item with the smallest key (the first
// database in set order on equal keys). Each cursor owns the pins of its own
// search, so concurrent queries never release each other's pages.

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "navcore_dataset_tables.h"
#include "navcore_gist_cursor.h"
#include "navcore_gist_index.h"
#include "navcore_rt_ext.h"
#include "navcore_world_rect.h"

namespace navcore {

class Store2_pager;
class Global_dataset;

Page_id ext_page_to_page_id(Store2_pager& pager, Ext_page_ref reference, std::uint32_t db);

// Receives the matched index entries of a path query.
class Page_parser {
public:
    virtual ~Page_parser() = default;
    // False stops the query.
    virtual bool parse_page(const std::uint8_t* data, int dlen, Page_id page, const Rect& rect, std::uint64_t key,
                            std::uint32_t& path_counter) = 0;
};

class Sp_index {
public:
    class Query {
    public:
        virtual ~Query() = default;
        // The same object for the whole life of the query.
        virtual const gist_query_t* gist_query() = 0;
        virtual std::uint64_t distance(const Rect& rect) const = 0;
        virtual std::uint64_t max_distance() const = 0;
        virtual void bbox(Rect& out) const = 0;
    };

    class Rect_overlap : public Query {
    public:
        Rect_overlap(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
        const gist_query_t* gist_query() override;
        std::uint64_t distance(const Rect&) const override { return 0; }
        std::uint64_t max_distance() const override { return ~std::uint64_t(0); }
        void bbox(Rect& out) const override { out = rect_; }

    private:
        Rect rect_;
        std::unique_ptr<rt_query_t> query_;
    };

    class Point_nearest : public Query {
    public:
        // distance_m: the search distance in metres (not negative).
        Point_nearest(std::int32_t x, std::int32_t y, double distance_m);
        const gist_query_t* gist_query() override;
        std::uint64_t distance(const Rect& rect) const override;
        std::uint64_t max_distance() const override;
        void bbox(Rect& out) const override;

    private:
        std::int32_t x_;
        std::int32_t y_;
        std::uint64_t units_ = 0;
        std::unique_ptr<rt_query_t> query_;
    };

    struct Item {
        std::uint32_t db = 0;
        const std::uint8_t* key_ptr = nullptr;
        int klen = 0;
        const std::uint8_t* data = nullptr;
        int dlen = 0;
        Rect rect{0, 0, 0, 0};
        std::uint64_t key = 0;
        const Layer_id_set* layers = nullptr;

        bool empty() const { return key_ptr == nullptr || data == nullptr; }
    };

    class Path_query {
    public:
        class Query_state;

        // One stream per database of dbs, over the indexes of gds; layers are
        // dataset-wide ids (made local per database).
        Path_query(Global_dataset& gds, Query& query, const std::unordered_set<std::uint32_t>& dbs,
                   const Layer_id_set& layers, bool touch);
        ~Path_query();
        Path_query(const Path_query&) = delete;
        Path_query& operator=(const Path_query&) = delete;
        Path_query(Path_query&&) = delete;
        Path_query& operator=(Path_query&&) = delete;

        // Processes the nearest pending item; false when exhausted or the
        // parser stopped (the item then stays pending).
        bool next(Page_parser& parser, std::unordered_set<Page_id>* visited);
        Item* nearest_state();
        bool exhausted() const { return exhausted_; }

    private:
        bool touch_;
        Query& query_;
        Store2_pager& pager_;
        std::uint32_t path_counter_ = 0;
        std::vector<std::unique_ptr<Query_state>> states_;
        bool exhausted_ = false;
    };

    explicit Sp_index(std::uint32_t db);
    ~Sp_index();
    Sp_index(const Sp_index&) = delete;
    Sp_index& operator=(const Sp_index&) = delete;
    Sp_index(Sp_index&&) = delete;
    Sp_index& operator=(Sp_index&&) = delete;

    std::uint32_t db() const { return db_; }
    gist_index_t& rtree() { return rtree_; }
    gist_index_t& keyword_btree() { return keyword_btree_; }
    gist_index_t& parent_keyword_btree() { return parent_keyword_btree_; }
    gist_index_t& source_id_map_btree() { return source_id_map_btree_; }
    bool parent_keyword_btree_available() const;

private:
    std::uint32_t db_;
    Page_id header_page_id_;
    Store2_pager& pager_;
    gist_index_t rtree_;
    gist_index_t keyword_btree_;
    gist_index_t parent_keyword_btree_;
    gist_index_t source_id_map_btree_;
};

}  // namespace navcore
