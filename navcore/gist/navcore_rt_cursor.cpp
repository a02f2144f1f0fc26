/*
 * Implements the R-tree cursor extensions: a table-driven base that picks a distance and a push by
 * node kind and query argument type, a best-first nearest-neighbour cursor, and a random-descent
 * sampler. The nearest-neighbour update computes every match's distance in one pass. It prunes
 * against an Nn_bound that init_hook places in the cursor's state2 when 0 < k <= 4096, then queues
 * leaf items or child nodes with distance as priority. The sampler's init_hook drains whatever the
 * queue holds into a Sampler_state as weighted roots. After that, restart, push and end_hook run
 * one weighted descent at a time, and end_hook turns the counts into a single result item.
 */
#include "navcore_rt_cursor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace navcore {

namespace {

// Sampler state, kept in the cursor's second state word.
class Sampler_state : public gist_cursor_state_t {
public:
    // Result key: end_hook writes the same items-per-descent estimate into all three slots.
    double stats[3] = {0, 0, 0};
    // Matches counted at the leaves where descents ended; rejected descents and empty inner nodes
    // add nothing here.
    double items = 0;
    // Descents finished by reaching a leaf, by an inner node without matches, or by rejection;
    // this is the divisor of the estimate.
    double descents = 0;
    // Entries drained from the queue by init_hook; each restart draws one of them by its weight in
    // root_weights, which runs parallel to this.
    std::vector<gist_cursor_entry_t> roots;
    std::vector<double> root_weights;
    // Weight of the node just pushed. It is 0 right after restart, which makes the next push skip
    // the rejection test.
    double current_weight = 0;
};

// Nearest-neighbour bound, kept in the cursor's second state word: the
// distances of the k nearest items queued so far (a max-heap). Items leave
// the queue only as results, nearest first, so once k are known an entry
// farther than all of them would come out after the k-th result.
class Nn_bound : public gist_cursor_state_t {
public:
    // A k above this, or k <= 0, leaves the cursor without a bound, so update queues every match
    // unpruned.
    static constexpr int largest_k = 4096;

    explicit Nn_bound(int k) : k_(std::size_t(k)) { nearest_.reserve(k_); }

    // Ties with the k-th distance are not excluded, so equal distances can leave more than k
    // entries queued.
    bool excludes(double distance) const { return nearest_.size() == k_ && distance > nearest_.front(); }

    // Notes the items of a leaf about to be queued, then keeps only those
    // the bound does not exclude afterwards (matches and distances shrink
    // alike, in their order); returns how many are left. The bound holds
    // only distances of items that are kept.
    int keep_nearest(int count, int* matches, double* distances)
    {
        // First pass: each distance the bound does not yet exclude is fed to the heap and
        // compacted forward. Example with k = 2 and an empty bound: distances 5, 1, 3 all pass,
        // and the heap ends as {3, 1} because 3 replaced 5.
        int candidates = 0;
        for (int i = 0; i < count; ++i) {
            if (excludes(distances[i]))
                continue;
            note_item(distances[i]);
            matches[candidates] = matches[i];
            distances[candidates++] = distances[i];
        }
        // Second pass: drops candidates that the finished bound now excludes. In the example, 5 >
        // 3 goes, leaving 1 and 3, so 2 is returned.
        int kept = 0;
        for (int i = 0; i < candidates; ++i) {
            if (excludes(distances[i]))
                continue;
            matches[kept] = matches[i];
            distances[kept++] = distances[i];
        }
        return kept;
    }

private:
    // Grows the heap until it holds k values, then replaces the current largest only with a
    // strictly smaller distance; pop_heap moves the largest to the back so it can be overwritten
    // there.
    void note_item(double distance)
    {
        if (nearest_.size() < k_) {
            nearest_.push_back(distance);
            std::push_heap(nearest_.begin(), nearest_.end());
        } else if (distance < nearest_.front()) {
            std::pop_heap(nearest_.begin(), nearest_.end());
            nearest_.back() = distance;
            std::push_heap(nearest_.begin(), nearest_.end());
        }
    }

private:
    std::size_t k_;
    // Kept as a max-heap by the std heap functions, so front() is the largest kept distance.
    std::vector<double> nearest_;
};

// Only the two distance functions of this file are recognised, by pointer. Any other function gets
// no whole-node loop, and distances_of then calls it once per match.
rt_node_distance_t node_loop_of(rtbase_cursorext_t::distance_t distance)
{
    if (distance == rt_point_key_distance)
        return rt_point_key_distances;
    if (distance == rt_rect_key_distance)
        return rt_rect_key_distances;
    return nullptr;
}

// The standard push's item, with the key straight from the page (the R-tree
// extensions keep get_key's).
void standard_item(const gist_node_t& node, int index, gist_cursor_entry_t& entry)
{
    // Entry index maps to record index + 1. A record starts with two 16-bit lengths, key then
    // data, followed by the key bytes and then the data.
    const std::uint8_t* record = node.record(index + 1);
    entry.kind = gist_entry_item;
    entry.ref = node.ref;
    entry.level = 0;
    entry.klen = gist_node_t::u16(record);
    entry.key = record + 4;
    entry.dlen = gist_node_t::u16(record + 2);
    entry.data = entry.key + entry.klen;
    entry.index = index;
}

void child_entry(std::uint32_t child, int level, gist_cursor_entry_t& entry)
{
    // A node entry to be read later: it carries only the page ref and level, with no key or data.
    entry.kind = gist_entry_node;
    entry.ref = child;
    entry.level = level;
    entry.key = nullptr;
    entry.klen = 0;
    entry.data = nullptr;
    entry.dlen = 0;
    entry.index = 0;
}

// Precondition: state2 holds the Sampler_state set by init_hook; the cast is unchecked.
Sampler_state& sampler(gist_cursor_t& cursor) { return static_cast<Sampler_state&>(*cursor.state2); }

// Uniform over [0, 1], both ends included, drawn from std::rand.
double random_fraction() { return double(std::rand()) / double(RAND_MAX); }

// Starts the next descent by drawing one root by weight and queuing it with that weight. With no
// roots, weighted_choice gives -1 and nothing is queued.
void restart(gist_cursor_t& cursor)
{
    Sampler_state& s = sampler(cursor);
    const int chosen = rtbase_ar_cursorext_t::weighted_choice(
        s.root_weights.data(), int(s.root_weights.size()), random_fraction());
    if (chosen >= 0)
        gist_queue_set_cursorext_t::queue(cursor).push(s.roots[std::size_t(chosen)],
                                                       s.root_weights[std::size_t(chosen)]);
    s.current_weight = 0;
}

}  // namespace

double rt_point_key_distance(const std::uint8_t* key, int len, const rt_query_t& query)
{
    return rt_point_distance(rt_point::view(key, len), query.point());
}

double rt_rect_key_distance(const std::uint8_t* key, int len, const rt_query_t& query)
{
    return rt_rect::view(key, len).distance(query.point());
}

rtbase_cursorext_t::rtbase_cursorext_t(int id, const distance_t* distances, const push_t* pushes)
    : gist_queue_cursorext_t(id)
{
    // Either table may be null, which leaves all four slots empty. Each distance's whole-node
    // loop, if any, is looked up once here rather than on every update.
    for (int i = 0; i < 4; ++i) {
        distances_[i] = distances ? distances[i] : nullptr;
        node_distances_[i] = node_loop_of(distances_[i]);
        pushes_[i] = pushes ? pushes[i] : nullptr;
    }
}

void rtbase_cursorext_t::distances_of(const gist_node_t& node, const rt_query_t& query, int count,
                                      const int* matches, double* out) const
{
    const int t = table_index(node, query);
    // The whole-node loop fills all count distances in one call.
    if (t >= 0 && node_distances_[t]) {
        node_distances_[t](node, matches, count, query, out);
        return;
    }
    const distance_t distance = t >= 0 ? distances_[t] : nullptr;
    // Without a slot (t = -1) or without a function, every distance is 0, so all matches tie.
    for (int i = 0; i < count; ++i)
        out[i] = distance ? distance(node.key(matches[i]), node.key_len(matches[i]), query) : 0.0;
}

int rtbase_cursorext_t::table_index(const gist_node_t& node, const rt_query_t& query)
{
    const int type = query.arg_type();
    if (type < 0 || type > 1)
        return -1;
    // Example: an inner node with a rectangle argument gives 2 * 1 + 1 = 3.
    return 2 * (node.is_leaf() ? 0 : 1) + type;
}

int rtbase_cursorext_t::entry_priority(gist_cursor_t& cursor, const gist_node_t& node, int,
                                       const gist_vec_t& key, double& priority) const
{
    const auto& query = static_cast<const rt_query_t&>(*cursor.query);
    const int i = table_index(node, query);
    priority = i >= 0 && distances_[i] ? distances_[i](key.piece(0), key.size(), query) : 0.0;
    return RCOK;
}

int rtbase_cursorext_t::entry_push(gist_cursor_t& cursor, const gist_node_t& node, int index,
                                   const gist_vec_t& key, double priority) const
{
    const int i = table_index(node, static_cast<const rt_query_t&>(*cursor.query));
    return i >= 0 && pushes_[i] ? pushes_[i](cursor, node, index, key, priority) : RCOK;
}

// No push table is given; the nearest-neighbour cursor overrides entry_push instead.
rtbase_nn_cursorext_t::rtbase_nn_cursorext_t(int id, const distance_t* distances)
    : rtbase_cursorext_t(id, distances, nullptr)
{
}

int rtbase_nn_cursorext_t::init_hook(gist_cursor_t& cursor) const
{
    if (cursor.k > 0 && cursor.k <= Nn_bound::largest_k)
        cursor.state2.reset(new Nn_bound(cursor.k));
    else
        cursor.state2.reset();
    return RCOK;
}

int rtbase_nn_cursorext_t::update(gist_cursor_t& cursor, const gist_node_t& node, int count,
                                  const int* matches) const
{
    // All matches are checked before anything is queued, so a bad index leaves the queue
    // unchanged.
    const int entries = node.entry_count();
    for (int i = 0; i < count; ++i)
        if (matches[i] < 0 || matches[i] >= entries)
            return RC_NO_CHILD;
    const auto& query = static_cast<const rt_query_t&>(*cursor.query);
    // Both stack arrays assume count <= gist_max_entries.
    double distances[gist_max_entries];
    distances_of(node, query, count, matches, distances);
    Nn_bound* bound = static_cast<Nn_bound*>(cursor.state2.get());
    const int level = node.level();
    int nearest[gist_max_entries];
    // Only level-1 nodes, whose matches become items, update the bound. The const matches are
    // copied so that keep_nearest can compact them in place alongside distances.
    if (bound && level == 1) {
        std::copy(matches, matches + count, nearest);
        count = bound->keep_nearest(count, nearest, distances);
        matches = nearest;
    }
    gist_entry_queue_t& q = queue(cursor);
    for (int i = 0; i < count; ++i) {
        const double priority = distances[i];
        // For inner nodes this skips a child farther than the k-th item queued so far; for leaf
        // items it repeats the keep_nearest filter.
        if (bound && bound->excludes(priority))
            continue;
        const int index = matches[i];
        if (level == 1) {
            // q.push returns the new queue slot, which is filled in place.
            standard_item(node, index, q.push(priority));
            continue;
        }
        const std::uint32_t child = node.child(index);
        // A zero child ref is rejected mid-loop, after this node's earlier entries were already
        // queued.
        if (child == 0)
            return RC_NO_CHILD;
        child_entry(child, level - 1, q.push(priority));
    }
    return RCOK;
}

int rtbase_nn_cursorext_t::entry_push(gist_cursor_t& cursor, const gist_node_t& node, int index,
                                      const gist_vec_t& key, double priority) const
{
    // Goes straight to the queue's standard push, past rtbase_cursorext_t's table push, whose
    // slots are empty for this class.
    return gist_queue_cursorext_t::entry_push(cursor, node, index, key, priority);
}

rtbase_ar_cursorext_t::rtbase_ar_cursorext_t(int id, const weight_t* weights)
    : gist_queue_set_cursorext_t(id)
{
    for (int i = 0; i < 4; ++i)
        weights_[i] = weights ? weights[i] : nullptr;
}

int rtbase_ar_cursorext_t::weighted_choice(const double* weights, int count, double r)
{
    // No weights gives -1 and a single weight gives 0, without using r.
    if (count <= 1)
        return count - 1;
    double total = 0;
    for (int i = 0; i < count; ++i)
        total += weights[i];
    // Example: weights 1 and 3 with r = 0.5 give a total of 4 and u = 2. The running sums are 1,
    // then 4, so index 1 is chosen. With r = 1, or with all weights 0, no running sum exceeds u,
    // and the last index is returned.
    const double u = r * total;
    double running = 0;
    for (int i = 0; i < count; ++i) {
        running += weights[i];
        if (running > u)
            return i;
    }
    return count - 1;
}

int rtbase_ar_cursorext_t::init_hook(gist_cursor_t& cursor) const
{
    // Without cursor.state there is no sampler, and state2 is cleared.
    if (!cursor.state) {
        cursor.state2.reset();
        return RCOK;
    }
    std::unique_ptr<Sampler_state> s(new Sampler_state);
    gist_entry_queue_t& q = queue(cursor);
    gist_cursor_entry_t entry;
    double priority = 0;
    // Whatever the queue holds now becomes the set of roots, each keeping its priority as its
    // weight; the queue stays empty until restart queues one.
    while (q.pop(entry, &priority)) {
        s->roots.push_back(entry);
        s->root_weights.push_back(priority);
    }
    cursor.state2 = std::move(s);
    restart(cursor);
    return RCOK;
}

int rtbase_ar_cursorext_t::prioritise(gist_cursor_t& cursor, const gist_node_t& node, int count,
                                      const int* matches, double* priorities) const
{
    const auto& query = static_cast<const rt_query_t&>(*cursor.query);
    const int t = rtbase_cursorext_t::table_index(node, query);
    for (int i = 0; i < count; ++i) {
        const int e = matches[i];
        if (e < 0 || e >= node.entry_count())
            return RC_NO_CHILD;
        // Each weight comes from the table slot for the node kind and argument type, or is 0 where
        // the slot is empty. A bad index stops the loop at once, with the earlier priorities
        // already written.
        priorities[i] = t >= 0 && weights_[t] ? weights_[t](node.key(e), node.key_len(e), query)
                                              : 0.0;
    }
    return RCOK;
}

int rtbase_ar_cursorext_t::push(gist_cursor_t& cursor, const gist_node_t& node, int count,
                                const int* matches, const double* priorities) const
{
    Sampler_state& s = sampler(cursor);
    // Rejection: a descent continues with probability sum / current_weight, and always when the
    // children's weights cover it. Example: current_weight 10 with children summing to 4 is
    // rejected when the draw exceeds 0.4, about 60% of the time. The rejected descent is counted,
    // with no items.
    if (s.current_weight != 0) {
        double sum = 0;
        for (int i = 0; i < count; ++i)
            sum += priorities[i];
        if (s.current_weight * random_fraction() > sum) {
            s.descents += 1;
            restart(cursor);
            return RCOK;
        }
    }
    // A leaf ends the descent; so does an inner node without matches.
    if (node.is_leaf() || count == 0) {
        // Every match of a leaf counts as found; an empty inner node ends the descent with 0.
        s.items += node.is_leaf() ? count : 0;
        s.descents += 1;
        restart(cursor);
        return RCOK;
    }
    // The child is picked in proportion to its weight, and that weight becomes current_weight for
    // the next node's rejection test.
    const int chosen = weighted_choice(priorities, count, random_fraction());
    const std::uint32_t child = node.child(matches[chosen]);
    if (child == 0)
        return RC_NO_CHILD;
    s.current_weight = priorities[chosen];
    gist_cursor_entry_t entry;
    entry.kind = gist_entry_node;
    entry.ref = child;
    entry.level = node.level() - 1;
    queue(cursor).push(entry, priorities[chosen]);
    return RCOK;
}

int rtbase_ar_cursorext_t::end_hook(gist_cursor_t& cursor, gist_cursor_entry_t& entry,
                                    bool queue_empty) const
{
    if (!queue_empty)
        return RCOK;
    Sampler_state& s = sampler(cursor);
    // Example: descents finding 4, 0 and 2 items give 6 / 3 = 2. With no descents the stats stay
    // 0.
    if (s.descents != 0)
        s.stats[0] = s.stats[1] = s.stats[2] = s.items / s.descents;
    std::unique_ptr<std::uint8_t[]> key(new std::uint8_t[sizeof s.stats]);
    std::memcpy(key.get(), s.stats, sizeof s.stats);
    entry = gist_cursor_entry_t();
    entry.kind = gist_entry_item;
    entry.klen = int(sizeof s.stats);
    // The key buffer is handed to cursor.hold, and the entry keeps the pointer it returns.
    entry.key = cursor.hold(std::move(key));
    entry.dlen = 8;
    // The data is 8 value-initialised, hence zero, bytes.
    entry.data = cursor.hold(std::unique_ptr<std::uint8_t[]>(new std::uint8_t[8]()));
    cursor.k = 1;
    return RCOK;
}

}  // namespace navcore
