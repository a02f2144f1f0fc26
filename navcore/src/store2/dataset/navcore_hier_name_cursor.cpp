/*
 * Implements a cursor that merges keyword-index matches for hierarchy names across the open
 * databases and the query's keywords. The constructor makes one Query_state for each (database,
 * keyword) pair; each state walks a Keyword_range over that database's keyword btree, and the
 * constructor gives it a bounded first fetch. The constructor also fills the caller's allowed-next
 * codepoint set, then forgets the pointer. step() takes names from output_, which fetch_hier_names
 * refills by picking the smallest item text at the head of all states, reading every head with
 * that text into a collecting sink, then merging or dropping duplicate names. Front matches are
 * served first, fetched lazily from a deque; once every state is exhausted, the other matches
 * follow in sorted-set order.
 */
#include "navcore_hier_name_cursor.h"

#include <utf8.h>

#include <algorithm>
#include <cstring>

#include "navcore_env.h"
#include "navcore_global_dataset.h"
#include "navcore_gist_index.h"
#include "navcore_keyword.h"
#include "navcore_log.h"
#include "navcore_map_obj_cache.h"
#include "navcore_scoped_perf_timer.h"
#include "navcore_stopwatch.h"
#include "navcore_store_pager.h"
#include "navcore_tools.h"

namespace navcore {

namespace {

// In the first fetch, the match cap applies only to queries with two or more keywords. The item
// cap is split across states: 2 databases and 3 keywords give n = 6, so each state retrieves at
// most 1666 items.
constexpr std::uint32_t first_fetch_matches = 10;
constexpr std::uint32_t first_fetch_items = 10000;
// Later fetches stop after 10 matches and have no item cap.
constexpr std::uint32_t later_fetch_matches = 10;

const char32_t separator_codepoints[] = {0x20, 0xA0, 0x09, 0x0D, 0x0A, '/', '\\', ',', '.', ':',
                                         ';',  '-',  0x2116, '"', '\'', '(', ')', '?', '#'};

// A record starts with a 16-bit length in host byte order. The length is clamped to length-2, so
// with a record length of 10 and a stored value of 20 only 8 bytes are returned.
std::string name_record_text(const std::string& payload, std::uint32_t offset, std::uint32_t length) {
    std::uint16_t n = 0;
    navcore_assert(length >= 2, "name record holds its length", __FILE__, __LINE__);
    std::memcpy(&n, payload.data() + offset, sizeof n);
    n = std::uint16_t(std::min<std::uint32_t>(n, length - 2));
    return payload.substr(offset + 2, n);
}

std::string codepoints_text(const std::set<std::uint32_t>& codepoints) {
    std::string out;
    for (const std::uint32_t c : codepoints)
        utf8::append(char32_t(c), std::back_inserter(out));
    return out;
}

bool ends_in_separator_or_digit(const std::string& text) {
    if (text.empty())
        return false;
    auto it = text.end();
    // Decodes the last UTF-8 codepoint backward from the end of the text.
    const char32_t last = utf8::prior(it, text.begin());
    return is_keyword_separator(last) || (last >= '0' && last <= '9');
}

bool read_name_record(const std::string& payload, std::uint32_t offset, std::uint32_t length,
                      Keyword_payload_sink& sink, std::uint32_t db) {
    Packed_map_reader reader(reinterpret_cast<const std::uint8_t*>(payload.data()) + offset, length,
                             make_page_id(db, 0));
    navcore_assert(read_keyword_index_payload_name(reader, sink), "reader.read_keyword_index_payload_name(sink)",
                   __FILE__, __LINE__);
    // A collecting sink reports whether this name added matches. Otherwise the result is the
    // sink's is_complete() after reading this name.
    return sink.collecting() ? sink.matches_of_name() > 0 : sink.is_complete();
}

}  // namespace

bool read_item_names(const Map_hier_name_cursor::Item& item, Keyword_payload_sink& sink, std::uint32_t db) {
    // Items split per name in keep_item read only their own record.
    if (item.per_name())
        return read_name_record(*item.data, item.name_record, item.name_record_length, sink, db);
    load_linked_payload(*item.data, db);
    const Keyword_payload payload(*item.data);
    bool matched = false;
    for (std::uint32_t i = 0; i < payload.name_count(); ++i) {
        if (read_name_record(*item.data, payload.name_offset(i), payload.name_length(i), sink, db)) {
            // A non-collecting sink stops at the first accepted name. A collecting sink reads
            // every name, so all of them reach collected_.
            if (!sink.collecting())
                return true;
            matched = true;
        }
    }
    return matched;
}

// ---- query states -------------------------------------------------------------------------

class Map_hier_name_cursor::Query_state {
public:
    Query_state(std::uint32_t db, const Keyword_index::Query& query, std::uint32_t keyword,
                Map_hier_name_cursor& cursor, const std::atomic<std::uint32_t>* interrupt)
        : db_(db), query_(query), keyword_(keyword), cursor_(cursor), interrupt_(interrupt),
          sink_(&query, int(keyword), db, false, nullptr) {
        Global_dataset& gds = *NAVCORE_CHECK_PTR(get_navcore_env().gds);
        {
            // The dataset mutex is held only while fetching the index; it is released before the
            // range is built.
            Timed_mutex_lock lock(gds.mutex(), NAVCORE_SOURCE_POS);
            index_ = gds.get_sp_index(db);
        }
        // The range covers this keyword's key in this database's keyword btree, and fetch_items
        // resumes it across calls.
        range_.reset(new Keyword_range(index_->keyword_btree(), query.keywords[keyword].key_));
        next_codepoints_.reserve(256);
    }

    void fetch_items(std::uint32_t max_matched, std::uint32_t max_retrieved, std::uint32_t deadline);
    bool eof() const { return eof_; }
    std::uint32_t db() const { return db_; }
    std::uint32_t keyword() const { return keyword_; }
    std::uint32_t count() const { return count_; }
    bool last_keyword() const { return keyword_ + 1 == query_.keywords.size(); }

    const Item* peek(bool front_mode) {
        if (front_mode) {
            // In front mode, more items are fetched on demand until one is available or the range
            // ends. Other mode never fetches, because end_front_mode has already required every
            // state to reach eof.
            while (front_matches_.empty() && !eof_)
                fetch_items(later_fetch_matches, 0, 0);
            return front_matches_.empty() ? nullptr : &front_matches_.front();
        }
        return sorted_other_matches_.empty() ? nullptr : &*sorted_other_matches_.begin();
    }
    void pop(bool front_mode) {
        if (front_mode) {
            NAVCORE_ASSERT(!front_matches_.empty());
            front_matches_.pop_front();
        } else {
            NAVCORE_ASSERT(!sorted_other_matches_.empty());
            sorted_other_matches_.erase(sorted_other_matches_.begin());
        }
    }
    void end_front_mode() { NAVCORE_ASSERT(eof_ && front_matches_.empty()); }

private:
    void keep_item(Item& item);

    std::uint32_t db_;
    // This refers to the query owned by the cursor's query_ pointer, so a state must not outlive
    // its cursor.
    const Keyword_index::Query& query_;
    std::uint32_t keyword_;
    Map_hier_name_cursor& cursor_;
    const std::atomic<std::uint32_t>* interrupt_;
    std::shared_ptr<Sp_index> index_;
    std::unique_ptr<Keyword_range> range_;
    bool eof_ = false;
    // Codepoints that follow the matched key for the last keyword. Only a repeat of the previous
    // entry is skipped.
    std::vector<std::uint32_t> next_codepoints_;
    std::deque<Item> front_matches_;
    std::set<Item, Item_less> sorted_other_matches_;
    Keyword_payload_sink sink_;
    std::uint32_t count_ = 0;
};

void Map_hier_name_cursor::Query_state::fetch_items(std::uint32_t max_matched, std::uint32_t max_retrieved,
                                                    std::uint32_t deadline) {
    if (eof_)
        return;
    Scoped_perf_timer timer("Map_hier_name_cursor::Query_state::fetch_items()", 0);
    // With a single keyword, max_matched is ignored and every retrieved item is kept without
    // reading its names.
    const bool several = query_.keywords.size() >= 2;
    const Keyword& keyword = query_.keywords[keyword_];
    // The pager is pointed at this database before any page of it is read.
    get_navcore_env().pager->set_current_db(db_);
    std::uint32_t retrieved = 0;
    std::uint32_t matched = 0;
    for (;;) {
        // These stops return without setting eof, so a later call continues the range. The
        // deadline is checked every 64 items, including the first. The signed difference tolerates
        // tick wraparound: a deadline of 100 at tick 90 gives -10, and the loop goes on.
        if ((several && matched >= max_matched) || (max_retrieved > 0 && retrieved >= max_retrieved) ||
            (deadline != 0 && retrieved % 64 == 0 && std::int32_t(get_tick_count() - deadline) >= 0)) {
            se_log_info("Map_hier_name_cursor::Query_state::fetch_items(%d, %d): keyword %s: more available, "
                        "retrieved %d items (%d matched)",
                        int(max_matched), int(max_retrieved), keyword.normalized_.c_str(), int(retrieved),
                        int(matched));
            return;
        }
        if (interrupt_ != nullptr && interrupt_->load() != 0) {
            se_log_info("Map_hier_name_cursor::Query_state::fetch_items(%d, %d): keyword %s: interrupt",
                        int(max_matched), int(max_retrieved), keyword.normalized_.c_str());
            // An interrupt marks the state finished, so it offers no more items and total() treats
            // it as done.
            eof_ = true;
            return;
        }
        const std::uint8_t* key = nullptr;
        const std::uint8_t* data = nullptr;
        int klen = 0;
        int dlen = 0;
        if (!range_->next(key, klen, data, dlen))
            break;
        Item item;
        // The key's final byte is dropped. The text starts as the key; per-name items replace it
        // with the name text.
        item.key = std::make_shared<const std::string>(reinterpret_cast<const char*>(key), std::size_t(klen - 1));
        item.data = std::make_shared<std::string>(reinterpret_cast<const char*>(data), std::size_t(dlen));
        item.text = *item.key;
        ++retrieved;
        // With several keywords, items whose names the sink rejects count as retrieved but not as
        // matched.
        if (several && !read_item_names(item, sink_, db_))
            continue;
        keep_item(item);
        std::uint32_t codepoint = 0;
        if (last_keyword() && range_->next_codepoint(key, klen, codepoint) &&
            (next_codepoints_.empty() || next_codepoints_.back() != codepoint))
            next_codepoints_.push_back(codepoint);
        ++matched;
    }
    se_log_info("Map_hier_name_cursor::fetch_items(%d, %d): keyword %s: eof, retrieved %d items (%d matched)",
                int(max_matched), int(max_retrieved), keyword.normalized_.c_str(), int(retrieved), int(matched));
    // allowed_next() is non-null only while the constructor runs, so a state that reaches eof
    // later adds nothing.
    if (last_keyword() && cursor_.allowed_next() != nullptr) {
        std::set<std::uint32_t>& allowed = *cursor_.allowed_next();
        allowed.insert(keyword.allowed_next_codepoints_.begin(), keyword.allowed_next_codepoints_.end());
        allowed.insert(next_codepoints_.begin(), next_codepoints_.end());
        if (se_log_enabled())
            se_log_info("Map_hier_name_cursor::Query_state::fetch_items(): allowed_next_codepoints: %s",
                        codepoints_text(allowed).c_str());
    }
    eof_ = true;
}

void Map_hier_name_cursor::Query_state::keep_item(Item& item) {
    // Front-match payloads are kept whole and count all their names. Any other payload is split
    // into one item per name; a name is kept if the sink accepts it and it is new under Item_less.
    load_linked_payload(*item.data, db_);
    const Keyword_payload payload(*item.data);
    if (payload.front_match()) {
        count_ += payload.name_count();
        front_matches_.push_back(std::move(item));
        return;
    }
    for (std::uint32_t i = 0; i < payload.name_count(); ++i) {
        Item name = item;
        name.name_record = payload.name_offset(i);
        name.name_record_length = payload.name_length(i);
        name.text = name_record_text(*item.data, name.name_record, name.name_record_length);
        if (read_item_names(name, sink_, db_) && sorted_other_matches_.insert(name).second)
            ++count_;
    }
}

// ---- the cursor ---------------------------------------------------------------------------

std::shared_ptr<Map_hier_name_cursor> Map_hier_name_cursor::create(
    std::shared_ptr<const Keyword_index::Query> query, const std::unordered_set<std::uint32_t>& dbs,
    std::set<std::uint32_t>* allowed_next, const std::atomic<std::uint32_t>* interrupt,
    std::uint32_t time_limit_ms) {
    return std::make_shared<Map_hier_name_cursor>(std::move(query), dbs, allowed_next, interrupt, time_limit_ms);
}

Map_hier_name_cursor::Map_hier_name_cursor(std::shared_ptr<const Keyword_index::Query> query,
                                           const std::unordered_set<std::uint32_t>& dbs,
                                           std::set<std::uint32_t>* allowed_next,
                                           const std::atomic<std::uint32_t>* interrupt, std::uint32_t time_limit_ms)
    : query_(std::move(query)), dbs_(dbs), sink_(query_.get(), -1, 0, true, &collected_),
      allowed_next_(allowed_next) {
    const std::size_t keywords = query_->keywords.size();
    if (keywords > 0 && !dbs_.empty()) {
        // A deadline of 0 means no time limit; one deadline is shared by every state's first
        // fetch.
        const std::uint32_t deadline = time_limit_ms != 0 ? get_tick_count() + time_limit_ms : 0;
        const std::size_t n = dbs_.size() * keywords;
        states_.reserve(n);
        int finished = 0;
        bool last_unfinished = false;
        for (const std::uint32_t db : dbs_)
            for (std::uint32_t k = 0; k < keywords; ++k) {
                states_.push_back(std::make_shared<Query_state>(db, *query_, k, *this, interrupt));
                states_.back()->fetch_items(first_fetch_matches, std::uint32_t(first_fetch_items / n), deadline);
                finished += states_.back()->eof() ? 1 : 0;
                // The flag is set when any last-keyword state is still unfinished after its first
                // fetch.
                last_unfinished = last_unfinished || (k + 1 == keywords && !states_.back()->eof());
            }
        se_log_info("Map_hier_name_cursor(): %d keyword queries of %d are complete", finished, int(n));
        if (allowed_next_ != nullptr) {
            allowed_next_->insert(std::begin(separator_codepoints), std::end(separator_codepoints));
            // The separators are added, then the whole set is emptied if the text ends in a
            // separator or digit or if a last-keyword state is unfinished.
            if (ends_in_separator_or_digit(query_->text) || last_unfinished)
                allowed_next_->clear();
        }
    }
    // Nulled so that later fetches never write into the caller's set, which name_query has already
    // moved away.
    allowed_next_ = nullptr;
}

Map_hier_name_cursor::~Map_hier_name_cursor() = default;

bool Map_hier_name_cursor::step() {
    Scoped_perf_timer timer("Map_hier_name_cursor::step()", 0);
    if (!output_.empty() || fetch_hier_names()) {
        Hier_name_match& front = output_.front();
        // The emitted name is stored in the environment's name cache when one exists.
        if (Map_obj_cache<Map_hier_name>* cache = get_navcore_env().hier_name_cache)
            cache->put(*front.name);
        current_id_ = front.name->id;
        context_ = std::move(front.context);
        output_.pop_front();
        se_log_info("Map_hier_name_cursor::step(): total items: approximate %d, exact %d", estimated_count(),
                    count());
        return true;
    }
    // On exhaustion, the current id and context are reset so no stale match remains visible.
    current_id_ = null_obj_id;
    context_ = Keyword_match_context();
    return false;
}

bool Map_hier_name_cursor::fetch_hier_names() {
    while (output_.empty()) {
        // Starting winner at states_.size() means no state has an item yet.
        std::size_t winner = states_.size();
        std::string best;
        for (std::size_t i = 0; i < states_.size(); ++i) {
            const Item* item = states_[i]->peek(front_mode_);
            // The smallest text wins, and on ties the lowest state index wins.
            if (item != nullptr && (winner == states_.size() || item->text < best)) {
                winner = i;
                best = item->text;
            }
        }
        // With no items left in front mode, the phase switches to other matches and the search
        // repeats; in other mode the cursor is exhausted.
        if (winner == states_.size()) {
            if (!front_mode_)
                return false;
            retrieve_other_matches();
            continue;
        }
        // Every state whose head has the winning text is read into the sink and popped, so one
        // text from several databases or keywords is handled in a single round. The winner is
        // popped after this loop.
        for (std::size_t i = 0; i < states_.size(); ++i) {
            Query_state& state = *states_[i];
            const Item* item = state.peek(front_mode_);
            if (item == nullptr || item->text != best)
                continue;
            sink_.point_at(query_.get(), -1, state.db());
            read_item_names(*item, sink_, state.db());
            if (i != winner)
                state.pop(front_mode_);
        }
        states_[winner]->pop(front_mode_);
        if (front_mode_) {
            for (const Hier_name_match& match : collected_)
                se_log_info("Map_hier_name_cursor::fetch_hier_names(): name %s normalized_name %s",
                            match.name->text.c_str(), match.name->second_text.c_str());
            // Only front-mode results are reordered by second_text, and stable_sort keeps ties in
            // read order.
            std::stable_sort(collected_.begin(), collected_.end(),
                             [](const Hier_name_match& a, const Hier_name_match& b) {
                                 return a.name->second_text < b.name->second_text;
                             });
        }
        for (Hier_name_match& match : collected_) {
            // A match is merged into the last output entry when mergeable. Otherwise it is emitted
            // if its text has not been seen during this cursor's life, and dropped if it has.
            if (!output_.empty() && output_.back().mergeable_p(match)) {
                se_log_info("Map_hier_name_cursor::fetch_hier_names(): name %s: merging with %s",
                            output_.back().name->text.c_str(), match.name->text.c_str());
                output_.back().merge(match);
            } else if (emitted_names_.insert(match.name->text).second) {
                se_log_info("Map_hier_name_cursor::fetch_hier_names(): name %s", match.name->text.c_str());
                output_.push_back(std::move(match));
            } else {
                se_log_info("Map_hier_name_cursor::fetch_hier_names(): name %s: duplicate, discarded",
                            match.name->text.c_str());
            }
        }
        // If every collected match was merged or dropped, output_ is still empty and the loop
        // takes the next text.
        collected_.clear();
    }
    return true;
}

void Map_hier_name_cursor::retrieve_other_matches() {
    se_log_info("retrieve_other_matches(): switching to other matches");
    for (const std::shared_ptr<Query_state>& state : states_)
        state->end_front_mode();
    front_mode_ = false;
}

int Map_hier_name_cursor::total(bool exact) {
    // Per database, the count is the largest over its keyword states, and the database counts as
    // finished once any of its states is at eof. Example: counts 4 and 9 with one at eof, plus
    // another database with 3 and 5 and none at eof. The exact total is -1 and the estimate is 14.
    std::map<std::uint32_t, std::pair<std::uint32_t, bool>> per_db;
    for (const std::uint32_t db : dbs_)
        per_db[db] = {0, false};
    for (const std::shared_ptr<Query_state>& state : states_) {
        auto& entry = per_db[state->db()];
        entry.first = std::max(entry.first, state->count());
        entry.second = entry.second || state->eof();
    }
    int sum = 0;
    for (const auto& entry : per_db) {
        // With no states at all, the exact total is 0 rather than -1.
        if (exact && !entry.second.second && !states_.empty())
            return -1;
        sum += int(entry.second.first);
    }
    return sum;
}

int Map_hier_name_cursor::count() { return total(true); }

int Map_hier_name_cursor::estimated_count() { return total(false); }

}  // namespace navcore
