/*
 * Builds the R-tree predicate tables for point and rectangle keys, and the node-level adapter that
 * applies a predicate to a page. gist_unorderedn_ext_t turns node operations such as insert,
 * remove, key update, split, bounding-predicate union and checks into calls on its rt_ext_t. The
 * rt_ext_t looks up the consistency test, key expander, coordinate unit and cursor id in an
 * rt_tables_t by level class, argument type and op. Searches use a whole-node loop when the chosen
 * test has one, penalties are area growth, and splits use quadratic seeding and assignment. The
 * global extensions and nearest-neighbour cursors are defined here from these tables.
 */
#include "navcore_rt_ext.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>

#include "navcore_gist_cursor.h"
#include "navcore_rt_cursor.h"
#include "navcore_rt_node_loops.h"

namespace navcore {

namespace {

rt_point kp(const std::uint8_t* key, int len) { return rt_point::view(key, len); }
rt_rect kr(const std::uint8_t* key, int len) { return rt_rect::view(key, len); }

bool always(const std::uint8_t*, int, const rt_query_t&) { return true; }
bool point_is_query_point(const std::uint8_t* k, int n, const rt_query_t& q)
{
    const rt_point key = kp(k, n);
    const rt_point& p = q.point();
    if (key.dim() != p.dim())
        return false;
    for (int i = 0; i < p.dim(); ++i)
        if (key.coord(i) != p.coord(i))
            return false;
    return true;
}
bool query_rect_is_point(const std::uint8_t* k, int n, const rt_query_t& q)
{
    return q.rect().is_point(kp(k, n));
}
bool query_rect_holds_point(const std::uint8_t* k, int n, const rt_query_t& q)
{
    return q.rect().contains(kp(k, n));
}
bool rect_is_query_point(const std::uint8_t* k, int n, const rt_query_t& q)
{
    return kr(k, n).is_point(q.point());
}
bool rect_holds_query_point(const std::uint8_t* k, int n, const rt_query_t& q)
{
    return kr(k, n).contains(q.point());
}
bool rect_equals_query(const std::uint8_t* k, int n, const rt_query_t& q)
{
    return kr(k, n).equals(q.rect());
}
bool rect_overlaps_query(const std::uint8_t* k, int n, const rt_query_t& q)
{
    return kr(k, n).overlaps(q.rect());
}
bool rect_holds_query(const std::uint8_t* k, int n, const rt_query_t& q)
{
    return kr(k, n).contains(q.rect());
}
bool query_holds_rect(const std::uint8_t* k, int n, const rt_query_t& q)
{
    return q.rect().contains(kr(k, n));
}

// With widen false, r is set to the key, so the first key of a union starts it; with widen true, r
// grows to cover the key.
void expand_point(rt_rect& r, bool widen, const std::uint8_t* key, int len)
{
    if (widen)
        r.widen(kp(key, len));
    else
        r.set(kp(key, len));
}

void expand_rect(rt_rect& r, bool widen, const std::uint8_t* key, int len)
{
    if (widen)
        r.widen(kr(key, len));
    else
        r.set(kr(key, len));
}

using C = rt_tables_t::consistent_t;
// Short names for the tests, kept as function-pointer values so that search can find their node
// loops by comparison.
constexpr C T = always;
constexpr C PQ = point_is_query_point;
constexpr C QIP = query_rect_is_point;
constexpr C QHP = query_rect_holds_point;
constexpr C RIQ = rect_is_query_point;
constexpr C RHQP = rect_holds_query_point;
constexpr C REQ = rect_equals_query;
constexpr C ROQ = rect_overlaps_query;
constexpr C RHQ = rect_holds_query;
constexpr C QHR = query_holds_rect;

// Layout as indexed by consistent, expand, penalty and check_keys. The tests are indexed by level
// class (0 leaf keys, 1 inner bounding keys), then argument type (0 point, 1 rectangle), then op
// 0..8. There is one expander and one key unit in bytes per level class, and one cursor id per op.
// Point leaves use 8-byte units under expand_point, while their inner keys are rectangles in
// 16-byte units. Ops 0 and 5 accept every entry, and op 5 is the only op given a cursor, id 1.
const rt_tables_t point_tables = {
    {{{T, PQ, PQ, PQ, PQ, T, PQ, PQ, PQ}, {T, QIP, QHP, QIP, QHP, T, QHP, QHP, QHP}},
     {{T, RHQP, RHQP, RHQP, RHQP, T, RHQP, RHQP, RHQP}, {T, RHQ, ROQ, RHQ, ROQ, T, ROQ, ROQ, ROQ}}},
    {expand_point, expand_rect},
    {8, 16},
    {0, 0, 0, 0, 0, 1, 0, 0, 0},
};

// Rectangle keys at both level classes; here op 5 maps to cursor id 2.
const rt_tables_t rect_tables = {
    {{{T, RIQ, RHQP, RHQP, RIQ, T, RHQP, RHQP, RHQP}, {T, REQ, ROQ, RHQ, QHR, T, ROQ, ROQ, ROQ}},
     {{T, RHQP, RHQP, RHQP, RHQP, T, RHQP, RHQP, RHQP}, {T, RHQ, ROQ, RHQ, ROQ, T, ROQ, ROQ, ROQ}}},
    {expand_rect, expand_rect},
    {16, 16},
    {0, 0, 0, 0, 0, 2, 0, 0, 0},
};

// The whole-node loops of the tests that searches use most.
struct Node_loop {
    C test;
    rt_node_search_t loop;
};
// Matched by function pointer, so only tests that are these same functions get a loop.
const Node_loop node_loops[] = {
    {T, rt_every_entry},
    {QHP, rt_points_in_query_rect},
    {ROQ, rt_rects_overlapping_query},
    {RHQP, rt_rects_holding_query_point},
};

// nullptr makes search fall back to calling the test once per entry.
rt_node_search_t node_loop_of(C test)
{
    for (const Node_loop& n : node_loops)
        if (n.test == test)
            return n.loop;
    return nullptr;
}

// Slots follow rtbase_cursorext_t::table_index: leaf/point, leaf/rectangle, inner/point,
// inner/rectangle. Rectangle arguments have no distance, so their priorities are 0.
const rtbase_cursorext_t::distance_t point_distances[4] = {rt_point_key_distance, nullptr,
                                                           rt_rect_key_distance, nullptr};
const rtbase_cursorext_t::distance_t rect_distances[4] = {rt_rect_key_distance, nullptr,
                                                          rt_rect_key_distance, nullptr};

const rt_ext_t rt_point_pred(point_tables);
const rt_ext_t rt_rect_pred(rect_tables);

// Resets the list, then collects every entry's key pointer and length from the page.
void key_list(const gist_node_t& node, gist_key_list_t& keys)
{
    keys.count = 0;
    for (int e = 0; e < node.entry_count(); ++e)
        keys.add(node.key(e), node.key_len(e));
}

// Precondition: out.bytes has room for byte_len bytes.
void write_rect(const rt_rect& r, gist_key_buf_t& out)
{
    out.len = r.byte_len();
    std::memcpy(out.bytes, r.bytes(), std::size_t(out.len));
}

}  // namespace

// Ids 1 and 2 are the cursor_ids that the two tables give op 5.
const rtbase_nn_cursorext_t rt_point_nn_cursorext(1, point_distances);
const rtbase_nn_cursorext_t rt_rect_nn_cursorext(2, rect_distances);
const gist_unorderedn_ext_t rt_point_ext(0, "rt_point_ext", &rt_point_pred);
const gist_unorderedn_ext_t rt_rect_ext(1, "rt_rect_ext", &rt_rect_pred);

// ---- node-level adapter ----

gist_unorderedn_ext_t::gist_unorderedn_ext_t(int id, const char* name,
                                             const gist_unordered_ext_t* pred)
    : gist_ext_t(id, name), pred_(pred)
{
}

int gist_unorderedn_ext_t::insert(gist_node_t& node, const gist_vec_t& key, const gist_vec_t& data,
                                  std::uint32_t child) const
{
    // Unordered: a new entry always goes after the last one.
    return node.insert_entry(node.entry_count(), key, data, child);
}

int gist_unorderedn_ext_t::remove(gist_node_t& node, const int* indices, int count) const
{
    // Removing from the highest index down keeps the lower indices valid. Example: indices {2, 0}
    // sort to {0, 2}, so record 3 is removed before record 1.
    std::vector<int> sorted(indices, indices + count);
    std::sort(sorted.begin(), sorted.end());
    for (int i = count - 1; i >= 0; --i)
        node.remove_records(sorted[std::size_t(i)] + 1, 1);
    return RCOK;
}

int gist_unorderedn_ext_t::update_key(gist_node_t& node, int& index, const gist_vec_t& key) const
{
    // Record size change, with each side rounded to 4 bytes; the new record counts as 4 + key + 4
    // bytes with no data. Room is checked only when the record grows, and before anything is
    // removed, so RC_NO_ROOM leaves the node unchanged.
    const int growth = int(gist_round4(4 + key.size() + 4)) -
                       int(gist_round4(node.record_len(index + 1)));
    if (growth > 0 && growth > node.free_bytes())
        return RC_NO_ROOM;
    // The child ref is read before removal, then the record is rebuilt at the same index with the
    // new key and empty data.
    const std::uint32_t child = node.child(index);
    node.remove_records(index + 1, 1);
    return node.insert_entry(index, key, gist_vec_t(), child);
}

int gist_unorderedn_ext_t::find_min_penalty(const gist_node_t& node, const gist_vec_t& key,
                                            const gist_vec_t&) const
{
    std::uint8_t buf[gist_max_key];
    const std::uint8_t* k = key.flat(buf);
    double best = DBL_MAX;
    int chosen = 0;
    // Strict < keeps the first of equal penalties; an empty node returns 0.
    for (int e = 0; e < node.entry_count(); ++e) {
        const double p = pred_->penalty(node.key(e), node.key_len(e), node.level(), k, key.size());
        if (p < best) {
            best = p;
            chosen = e;
        }
    }
    return chosen;
}

int gist_unorderedn_ext_t::search(const gist_node_t& node, const gist_query_t& query,
                                  int* indices) const
{
    return pred_->search(node, query, indices);
}

int gist_unordered_ext_t::search(const gist_node_t& node, const gist_query_t& query, int* indices) const
{
    // Fallback search with one consistent call per entry; indices needs room for entry_count
    // values.
    int count = 0;
    const int level = node.level();
    for (int e = 0; e < node.entry_count(); ++e)
        if (consistent(query, node.key(e), node.key_len(e), level))
            indices[count++] = e;
    return count;
}

void gist_unorderedn_ext_t::pick_split(const gist_node_t& node, int* right, int& count,
                                       const gist_vec_t& old_bp, gist_key_buf_t& left_bp,
                                       gist_key_buf_t& right_bp, gist_new_entry_t& first,
                                       gist_new_entry_t& second) const
{
    // The split input is the node's n keys, followed by the non-empty new keys at positions n and
    // n + 1. Example: with first empty and second set, second's key takes position n, and
    // virtual_entry[0] points to it.
    std::unique_ptr<gist_key_list_t> keys(new gist_key_list_t);
    key_list(node, *keys);
    const int n = keys->count;
    // One buffer per new entry, so both flattened keys stay valid through the predicate's split.
    std::uint8_t bufs[2][gist_max_key];
    gist_new_entry_t* added[2] = {&first, &second};
    gist_new_entry_t* virtual_entry[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
        added[i]->goes_right = false;
        if (added[i]->key.empty())
            continue;
        virtual_entry[keys->count - n] = added[i];
        keys->add(added[i]->key.flat(bufs[i]), added[i]->key.size());
    }
    int all = 0;
    std::unique_ptr<int[]> chosen(new int[gist_max_entries + 2]);
    pred_->pick_split(*keys, node, chosen.get(), all, old_bp, left_bp, right_bp);
    count = 0;
    // The predicate lists the keys for the right side. Real entries go out through right, and new
    // ones through goes_right, which stays false for those kept left.
    for (int i = 0; i < all; ++i) {
        if (chosen[i] < n)
            right[count++] = chosen[i];
        else
            virtual_entry[chosen[i] - n]->goes_right = true;
    }
}

void gist_unorderedn_ext_t::union_bp(const gist_node_t& node, gist_key_buf_t& bp, bool bp_valid,
                                     const gist_vec_t& added1, const gist_vec_t& added2,
                                     bool& changed) const
{
    // With a valid bp, the predicate only widens it by the added keys, so no key list is built.
    if (bp_valid) {
        static const gist_key_list_t none{};
        pred_->union_key(none, node, added1, added2, bp, changed, true);
        return;
    }
    std::unique_ptr<gist_key_list_t> keys(new gist_key_list_t);
    key_list(node, *keys);
    pred_->union_key(*keys, node, added1, added2, bp, changed, false);
}

const gist_cursorext_t* gist_unorderedn_ext_t::query_cursor(const gist_query_t& query) const
{
    return pred_->query_cursor(query);
}

bool gist_unorderedn_ext_t::check(const gist_vec_t& bp, const gist_vec_t& pred, int level) const
{
    std::uint8_t bbuf[gist_max_key];
    std::uint8_t pbuf[gist_max_key];
    return pred_->check(bp.flat(bbuf), bp.size(), pred.flat(pbuf), pred.size(), level);
}

gist_node_fault_t gist_unorderedn_ext_t::check_node(const gist_node_t& node) const
{
    return pred_->check_keys(node);
}

gist_node_fault_t gist_unorderedn_ext_t::check_entries(const gist_node_t& node) const
{
    for (int e = 0; e < node.entry_count(); ++e)
        if (const char* why = pred_->check_key(node.key(e), node.key_len(e), node.level()))
            return {why, e + 1};
    return {};
}

const char* gist_unorderedn_ext_t::check_item(const gist_vec_t& key, const gist_vec_t&,
                                              int level) const
{
    std::uint8_t buf[gist_max_key];
    return pred_->check_key(key.flat(buf), key.size(), level);
}

const char* gist_unorderedn_ext_t::check_fit(const gist_node_t& leaf, const gist_vec_t& bp,
                                             const gist_vec_t& key) const
{
    return pred_->check_fit(leaf, bp, key);
}

void gist_unorderedn_ext_t::bulk_bp(const gist_node_t& node, bool, gist_key_buf_t& bp) const
{
    bool changed = false;
    union_bp(node, bp, false, gist_vec_t(), gist_vec_t(), changed);
}

gist_query_t* gist_unorderedn_ext_t::parse_query(const char* text) const
{
    // Only the empty string parses, to the every query; null and any other text give nullptr.
    return text && *text == 0 ? new rt_query_t(rt_query_t::every) : nullptr;
}

// ---- predicate level ----

rt_rect rtbase_ext_t::rect_of(const std::uint8_t* key, int len, int level_class) const
{
    rt_rect r;
    // Sets r from the key alone, as read by the level class's expander.
    tables_.expand[level_class](r, false, key, len);
    return r;
}

bool rt_ext_t::consistent(const gist_query_t& query, const std::uint8_t* pred, int len,
                          int level) const
{
    const auto& q = static_cast<const rt_query_t&>(query);
    const int op = q.op();
    const int type = q.arg_type();
    // An op or argument type out of range matches nothing.
    if (op < 0 || op > 8 || type < 0 || type > 1)
        return false;
    return tables_.consistent[level_class(level)][type][op](pred, len, q);
}

int rt_ext_t::search(const gist_node_t& node, const gist_query_t& query, int* indices) const
{
    const auto& q = static_cast<const rt_query_t&>(query);
    const int op = q.op();
    const int type = q.arg_type();
    if (op < 0 || op > 8 || type < 0 || type > 1)
        return 0;
    const rt_tables_t::consistent_t test = tables_.consistent[level_class(node.level())][type][op];
    // A test with a whole-node loop runs once for the page; others run per entry.
    if (const rt_node_search_t loop = node_loop_of(test))
        return loop(node, q, indices);
    int count = 0;
    const int entries = node.entry_count();
    for (int e = 0; e < entries; ++e)
        if (test(node.key(e), node.key_len(e), q))
            indices[count++] = e;
    return count;
}

double rt_ext_t::penalty(const std::uint8_t* subtree, int sub_len, int, const std::uint8_t* key,
                         int key_len) const
{
    // The subtree key is read as an inner rectangle and widened by the new key read as a leaf key;
    // the penalty is the area gained. Example in two dimensions: [0,2]x[0,2], of area 4, widened
    // by point (3,1) becomes [0,3]x[0,2], of area 6, so the penalty is 2.
    rt_rect r = rect_of(subtree, sub_len, 1);
    const double a = r.area();
    tables_.expand[0](r, true, key, key_len);
    const double b = r.area();
    // Growth below zero is reported as 0.
    return b > a ? b - a : 0.0;
}

void rt_ext_t::union_key(const gist_key_list_t& keys, const gist_node_t& node,
                         const gist_vec_t& added1, const gist_vec_t& added2, gist_key_buf_t& bp,
                         bool& changed, bool bp_valid) const
{
    const int lc = level_class(node.level());
    rt_rect r;
    bool have = false;
    // A valid bp is the starting rectangle. Otherwise the rectangle is rebuilt from every key and
    // always counts as changed.
    if (bp_valid) {
        r = rect_of(bp.bytes, bp.len, 1);
        have = true;
    } else {
        changed = true;
        for (int i = 0; i < keys.count; ++i) {
            tables_.expand[lc](r, have, keys.ptr[i], keys.len[i]);
            have = true;
        }
    }
    std::uint8_t buf[gist_max_key];
    for (const gist_vec_t* added : {&added1, &added2}) {
        if (added->empty())
            continue;
        tables_.expand[lc](r, have, added->flat(buf), added->size());
        have = true;
    }
    // Against a valid bp, changed reports whether the added keys grew it; bp is rewritten only
    // when changed is true.
    if (bp_valid)
        changed = !r.equals(rt_rect::view(bp.bytes, bp.len));
    if (changed)
        write_rect(r, bp);
}

void rt_ext_t::pick_split(const gist_key_list_t& keys, const gist_node_t& node, int* right,
                          int& count, const gist_vec_t&, gist_key_buf_t& left_bp,
                          gist_key_buf_t& right_bp) const
{
    const int n = keys.count;
    const rt_tables_t::expand_t expand = tables_.expand[level_class(node.level())];
    std::vector<rt_rect> rects(static_cast<std::size_t>(n));
    std::vector<double> areas(static_cast<std::size_t>(n));
    // Each key is turned into a rectangle with its area once, for use by both the seed loop and
    // the assignment loop.
    for (int i = 0; i < n; ++i) {
        expand(rects[std::size_t(i)], false, keys.ptr[i], keys.len[i]);
        areas[std::size_t(i)] = rects[std::size_t(i)].area();
    }
    // Seeds: the pair that would waste the most area together.
    double worst = -1;
    int seed_left = 0;
    int seed_right = n > 1 ? 1 : 0;
    rt_rect scratch;
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            scratch = rects[std::size_t(i)];
            scratch.widen(rects[std::size_t(j)]);
            const double waste = scratch.area() - areas[std::size_t(i)] - areas[std::size_t(j)];
            // With >=, the last pair of equal largest waste wins.
            if (waste >= worst) {
                worst = waste;
                seed_left = i;
                seed_right = j;
            }
        }
    }
    rt_rect left = rects[std::size_t(seed_left)];
    rt_rect right_rect = rects[std::size_t(seed_right)];
    count = 0;
    // Only the right side is listed; the left seed and every entry not in right form the left
    // side.
    right[count++] = seed_right;
    int left_count = 1;
    std::vector<int> remaining;
    for (int i = 0; i < n; ++i)
        if (i != seed_left && i != seed_right)
            remaining.push_back(i);
    // Each side must end with at least n / 2 keys; for example, n = 10 gives 5.
    const int minimum = n / 2;
    auto take = [&](std::size_t at, bool to_left) {
        const int key = remaining[at];
        if (to_left) {
            left.widen(rects[std::size_t(key)]);
            ++left_count;
        } else {
            right_rect.widen(rects[std::size_t(key)]);
            right[count++] = key;
        }
        // The chosen key is swapped with the last and popped, so remaining loses its order.
        remaining[at] = remaining.back();
        remaining.pop_back();
    };
    while (!remaining.empty()) {
        const int rest = int(remaining.size());
        // Once a side can reach the minimum only by taking every remaining key, all of them go
        // there. Example: minimum 5, left 2, right 6, 2 remaining: 2 + 2 < 5, so both go left.
        if (left_count + rest < minimum || count + rest < minimum) {
            const bool to_left = left_count + rest < minimum;
            while (!remaining.empty())
                take(remaining.size() - 1, to_left);
            break;
        }
        const double left_area = left.area();
        const double right_area = right_rect.area();
        double best = -1;
        std::size_t chosen = 0;
        double chosen_left = 0;
        double chosen_right = 0;
        // Picks the key whose growth differs most between the two sides, so the clearest placement
        // is made first.
        for (std::size_t i = 0; i < remaining.size(); ++i) {
            const rt_rect& key = rects[std::size_t(remaining[i])];
            scratch = left;
            scratch.widen(key);
            const double grow_left = scratch.area() - left_area;
            scratch = right_rect;
            scratch.widen(key);
            const double grow_right = scratch.area() - right_area;
            const double difference = std::fabs(grow_left - grow_right);
            if (difference > best) {
                best = difference;
                chosen = i;
                chosen_left = grow_left;
                chosen_right = grow_right;
            }
        }
        // The key goes to the side that grows less. On a tie it goes to the side with the smaller
        // area, then to the left unless the left already has more keys.
        bool to_left = chosen_left < chosen_right;
        if (chosen_left == chosen_right)
            to_left = left_area != right_area ? left_area < right_area : left_count <= count;
        take(chosen, to_left);
    }
    write_rect(left, left_bp);
    write_rect(right_rect, right_bp);
}

const gist_cursorext_t* rt_ext_t::query_cursor(const gist_query_t& query) const
{
    const int op = static_cast<const rt_query_t&>(query).op();
    // Ops outside 0..8 ask for cursor id 0, as do all ops but 5 in both tables.
    return gist_cursorext_t::by_id(op >= 0 && op <= 8 ? tables_.cursor_ids[op] : 0);
}

bool rt_ext_t::check(const std::uint8_t* bp, int bp_len, const std::uint8_t* pred, int len,
                     int level) const
{
    // The bounding rectangle must contain the key as read at its level class.
    return rt_rect::view(bp, bp_len).contains(rect_of(pred, len, level_class(level)));
}

gist_node_fault_t rt_ext_t::check_keys(const gist_node_t& node) const
{
    const int unit = tables_.unit[level_class(node.level())];
    const int n = node.entry_count();
    // An empty node is measured against one unit, so it passes.
    const int len = n > 0 ? node.key_len(0) : unit;
    // The first key sets the length that all others must share. Example: 32-byte inner keys pass a
    // 16-byte unit, while a 40-byte key fails.
    if (len <= 0 || len % unit != 0)
        return {"key length is not a whole number of coordinates", 1};
    for (int e = 1; e < n; ++e)
        if (node.key_len(e) != len)
            return {"keys of different dimensions in one node", e + 1};
    return {};
}

const char* rt_ext_t::check_key(const std::uint8_t* key, int len, int level) const
{
    const int unit = tables_.unit[level_class(level)];
    if (len <= 0 || len % unit != 0)
        return "key length is not a whole number of coordinates";
    // Every whole 8-byte coordinate is loaded and must not be NaN.
    for (int at = 0; at + 8 <= len; at += 8)
        if (std::isnan(rt_load(key + at)))
            return "coordinate is not a number";
    return nullptr;
}

const char* rt_ext_t::check_fit(const gist_node_t& leaf, const gist_vec_t& bp,
                                const gist_vec_t& key) const
{
    // A new leaf key must be the same size as the leaf's first key.
    if (leaf.entry_count() > 0 && key.size() != leaf.key_len(0))
        return "key dimension differs from the leaf's keys";
    // Compares coordinate-unit counts across level classes. Example with the point tables: a
    // 32-byte bounding rectangle over the 16-byte inner unit gives 2, and a 16-byte point key over
    // the 8-byte leaf unit gives 2, so they fit.
    if (!bp.empty() && bp.size() / tables_.unit[1] != key.size() / tables_.unit[0])
        return "key dimension differs from the tree's";
    return nullptr;
}

}  // namespace navcore
