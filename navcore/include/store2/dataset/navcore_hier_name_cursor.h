#pragma once
// Map_hier_name_cursor: the hierarchy names that match a keyword query, over
// a set of databases, one name per step. One query state per (database,
// keyword) runs a prefix search of the database's keyword B-tree; the
// cursor merges the states' items in key order, reads their names through a
// collecting sink (which keeps names that match the whole query), merges
// names of equal canonical form and drops repeated display names. Front
// matches (keys at a name's start) come first, in key order, then the other
// matches in name order.
//
// Construction runs a first bounded fetch of every state (10 matches each
// when several keywords must match, 10000 items over all states, and the
// time limit) and fills the caller's set of code points that may follow
// the typed text; it is left empty after a separator or a digit, or when
// the last keyword's search did not finish. The interrupt word, written by
// another thread, stops every state at its next item. A cursor belongs to
// one thread at a time; the names it hands out are published in the
// hierarchy name cache under their transient ids.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <unordered_set>
#include <vector>

#include "navcore_keyword_index.h"
#include "navcore_keyword_payload.h"
#include "navcore_obj_cursor.h"

namespace navcore {

class Map_hier_name_cursor : public Obj_cursor<Keyword_match_context> {
public:
    class Query_state;

    // One item of a query state: a whole B-tree item (its key and a payload
    // copy), or one name record of a whole item's payload.
    struct Item {
        std::shared_ptr<const std::string> key;   // without the terminator
        std::shared_ptr<std::string> data;        // the payload
        std::uint32_t name_record = 0;            // offset of the name record (per-name items)
        std::uint32_t name_record_length = 0;     // 0: a whole item
        // What orders items: the canonical name (BOCU-1) of a per-name item, else the key.
        std::string text;

        bool per_name() const { return name_record_length != 0; }
    };
    struct Item_less {
        bool operator()(const Item& a, const Item& b) const { return a.text < b.text; }
    };

    static std::shared_ptr<Map_hier_name_cursor> create(std::shared_ptr<const Keyword_index::Query> query,
                                                        const std::unordered_set<std::uint32_t>& dbs,
                                                        std::set<std::uint32_t>* allowed_next,
                                                        const std::atomic<std::uint32_t>* interrupt,
                                                        std::uint32_t time_limit_ms);
    Map_hier_name_cursor(std::shared_ptr<const Keyword_index::Query> query,
                         const std::unordered_set<std::uint32_t>& dbs, std::set<std::uint32_t>* allowed_next,
                         const std::atomic<std::uint32_t>* interrupt, std::uint32_t time_limit_ms);
    ~Map_hier_name_cursor() override;
    Map_hier_name_cursor(const Map_hier_name_cursor&) = delete;
    Map_hier_name_cursor& operator=(const Map_hier_name_cursor&) = delete;
    Map_hier_name_cursor(Map_hier_name_cursor&&) = delete;
    Map_hier_name_cursor& operator=(Map_hier_name_cursor&&) = delete;

    int count() override;
    int estimated_count() override;
    bool step() override;
    Obj_id current_id() const override { return current_id_; }
    Keyword_match_context current_context() const override { return context_; }

    bool front_mode() const { return front_mode_; }
    // Whether the caller's code point set is still being filled (construction only).
    std::set<std::uint32_t>* allowed_next() const { return allowed_next_; }

private:
    bool fetch_hier_names();
    void retrieve_other_matches();
    // Per database: (largest state count, some state finished).
    int total(bool exact);

    std::shared_ptr<const Keyword_index::Query> query_;
    std::unordered_set<std::uint32_t> dbs_;
    Obj_id current_id_ = null_obj_id;
    Keyword_match_context context_;
    std::vector<std::shared_ptr<Query_state>> states_;
    std::deque<Hier_name_match> output_;
    std::deque<Hier_name_match> collected_;
    std::unordered_set<std::string> emitted_names_;
    Keyword_payload_sink sink_;
    std::set<std::uint32_t>* allowed_next_;
    bool front_mode_ = true;
};

// Reads the names of an item into a sink; true when one matched (a
// collecting sink reads them all).
bool read_item_names(const Map_hier_name_cursor::Item& item, Keyword_payload_sink& sink, std::uint32_t db);

}  // namespace navcore
