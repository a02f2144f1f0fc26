/*
 * Implements the B-tree extension over one key type chosen by function pointers: three constant
 * extension objects bind integer or string comparisons, sizes and smallest values to the shared
 * bt_ext_t code. Ordering goes through position, a binary search by key and then data. insert,
 * find_min_penalty, search and pick_split all use it to place an item or pick a child. An inner
 * entry's data value follows its key bytes, so where no separate data is given several methods
 * read data at the key's address plus its key size. The check methods validate entry layout and
 * order, and bt_query_t owns zero-padded copies of its range values.
 */
#include "navcore_bt_ext.h"

#include <cstring>
#include <string>

#include "navcore_gist_cursor.h"

namespace navcore {

namespace {

// Copies the bytes into a local value so a key can sit at any alignment inside a page; the value
// is read in the host's byte order.
template <typename T>
T load(const void* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
int compare_int(const void* a, const void* b)
{
    const T x = load<T>(a);
    const T y = load<T>(b);
    // Returns -1, 0 or 1 rather than a difference, which for 64-bit values could overflow an int.
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Compares unsigned bytes up to the first zero byte; a prefix sorts first because its zero byte is
// smaller than any other byte, e.g. "ab" before "abc".
int compare_str(const void* a, const void* b)
{
    auto* x = static_cast<const std::uint8_t*>(a);
    auto* y = static_cast<const std::uint8_t*>(b);
    while (*x == *y && *x != 0) {
        ++x;
        ++y;
    }
    return int(*x) - int(*y);
}

int size4(const void*) { return 4; }
int size8(const void*) { return 8; }
// The size counts the terminating zero byte, so "ab" takes 3 bytes.
int size_str(const void* v) { return int(std::strlen(static_cast<const char*>(v))) + 1; }

void smallest_int32(void* out)
{
    const std::int32_t v = INT32_MIN;
    std::memcpy(out, &v, sizeof v);
}
void smallest_int64(void* out)
{
    const std::int64_t v = INT64_MIN;
    std::memcpy(out, &v, sizeof v);
}
// The empty string, a single zero byte, compares below every other string.
void smallest_str(void* out) { *static_cast<std::uint8_t*>(out) = 0; }

// One entry of the merged list of a split.
struct Split_item {
    const std::uint8_t* key;
    // klen is the whole stored key length; for an inner entry that covers the separator's key and
    // data bytes.
    int klen;
    const std::uint8_t* data;  // leaf data (right bounding predicate), or null
    int dlen;
    int entry;                 // entry index; -1 first new entry, -2 second
};

}  // namespace

const bt_ext_t bt_int_ext(2, "bt_int_ext", compare_int<std::int32_t>, compare_int<std::int32_t>,
                          size4, size4, smallest_int32, smallest_int32, false);
const bt_ext_t bt_int64_ext(3, "bt_int64_ext", compare_int<std::int64_t>,
                            compare_int<std::int64_t>, size8, size8, smallest_int64,
                            smallest_int64, false);
// The final flag makes check_entry find a string key's size by scanning within its stored length
// instead of calling key_size_.
const bt_ext_t bt_str_ext(4, "bt_str_ext", compare_str, compare_int<std::int32_t>, size_str, size4,
                          smallest_str, smallest_int32, true);

bt_ext_t::bt_ext_t(int id, const char* name, compare_t key_compare, compare_t data_compare,
                   size_fn_t key_size, size_fn_t data_size, smallest_t smallest_key,
                   smallest_t smallest_data, bool terminated)
    : gist_ext_t(id, name),
      key_compare_(key_compare),
      data_compare_(data_compare),
      key_size_(key_size),
      data_size_(data_size),
      smallest_key_(smallest_key),
      smallest_data_(smallest_data),
      terminated_(terminated)
{
}

const std::uint8_t* bt_ext_t::entry_data(const gist_node_t& node, int e) const
{
    // On an inner node the separator's data starts right after its key, found with key_size_ on
    // the key bytes.
    return node.is_leaf() ? node.data(e) : node.key(e) + key_size_(node.key(e));
}

int bt_ext_t::compare(const std::uint8_t* key, const std::uint8_t* data, const gist_node_t& node,
                      int e) const
{
    // Keys decide first; data breaks a tie only when it is given, so with a null data pointer any
    // entry with an equal key compares equal.
    int c = key_compare_(key, node.key(e));
    if (c == 0 && data)
        c = data_compare_(data, entry_data(node, e));
    return c;
}

// On a match hi stays at the match and the search keeps narrowing toward lower indices until lo
// meets hi, which yields the first equal entry. For keys [1, 3, 3, 5]: 3 gives 1, 4 gives 2 (last
// smaller), 0 gives -1, and an empty node gives -1.
int bt_ext_t::position(const gist_node_t& node, const std::uint8_t* key,
                       const std::uint8_t* data) const
{
    int lo = 0;
    int hi = node.entry_count() - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = compare(key, data, node, mid);
        if (c < 0) {
            hi = mid - 1;
        } else if (c > 0) {
            lo = mid + 1;
        } else {
            hi = mid;
            if (hi == lo)
                return mid;
        }
    }
    // Without a match hi ends on the last entry smaller than the sought value, or on -1.
    return hi;
}

void bt_ext_t::smallest(gist_key_buf_t& out) const
{
    smallest_key_(out.bytes);
    const int ks = key_size_(out.bytes);
    smallest_data_(out.bytes + ks);
    // The data is written right after the key, so the length is their sum: for the string tree one
    // zero byte plus 4 data bytes, 5 bytes.
    out.len = ks + data_size_(out.bytes + ks);
}

int bt_ext_t::insert(gist_node_t& node, const gist_vec_t& key, const gist_vec_t& data,
                     std::uint32_t child) const
{
    std::uint8_t kbuf[gist_max_key];
    std::uint8_t dbuf[gist_max_key];
    const std::uint8_t* k = key.flat(kbuf);
    // An empty data vector means the key vector holds a whole separator, so its data is read from
    // the bytes after the key.
    const std::uint8_t* d = data.empty() ? k + key_size_(k) : data.flat(dbuf);
    // The entry goes right after the one position reports, or at index 0 when every entry is
    // larger.
    return node.insert_entry(position(node, k, d) + 1, key, data, child);
}

int bt_ext_t::remove(gist_node_t& node, const int* indices, int count) const
{
    // Walking from the last index back keeps lower indices pointing at the same entries when the
    // indices are ascending; the record number passed is the index plus one.
    for (int i = count - 1; i >= 0; --i)
        node.remove_records(indices[i] + 1, 1);
    return RCOK;
}

// Leaves the node as it is and reports success.
int bt_ext_t::update_key(gist_node_t&, int&, const gist_vec_t&) const { return RCOK; }

int bt_ext_t::find_min_penalty(const gist_node_t& node, const gist_vec_t& key,
                               const gist_vec_t& data) const
{
    std::uint8_t kbuf[gist_max_key];
    std::uint8_t dbuf[gist_max_key];
    const std::uint8_t* k = key.flat(kbuf);
    const std::uint8_t* d = data.empty() ? k + key_size_(k) : data.flat(dbuf);
    const int p = position(node, k, d);
    // Picks the child whose separator is the last one not after the item; -1 (item before every
    // separator) is clamped to child 0.
    return p < 0 ? 0 : p;
}

// Writes matching entry indices into indices, which needs room for every entry of the node, and
// returns their count; only keys are matched, never data.
int bt_ext_t::search(const gist_node_t& node, const gist_query_t& query, int* indices) const
{
    const auto& q = static_cast<const bt_query_t&>(query);
    const int n = node.entry_count();
    int count = 0;
    // Adds consecutive entries from e while keep holds and stops at the first failure, so each
    // case relies on the entries being in key order.
    auto add_from = [&](int e, auto keep) {
        for (; e < n && keep(e); ++e)
            indices[count++] = e;
    };
    auto all = [](int) { return true; };
    if (q.op() == bt_query_t::every) {
        add_from(0, all);
        return count;
    }
    const std::uint8_t* first = q.first();
    const std::uint8_t* second = q.second();
    auto cmp = [&](int e, const std::uint8_t* v) { return key_compare_(node.key(e), v); };
    auto le_first = [&](int e) { return cmp(e, first) <= 0; };
    auto lt_first = [&](int e) { return cmp(e, first) < 0; };
    const int found = position(node, first, nullptr);
    // found is the first entry whose key equals first, else the last one before it; -1 is clamped
    // to 0.
    const int at = found < 0 ? 0 : found;
    if (node.is_leaf()) {
        int e = at;
        switch (q.op()) {
        // With no equal key, entry at is smaller or (when clamped) larger, so nothing is added.
        case bt_query_t::equal: add_from(at, [&](int i) { return cmp(i, first) == 0; }); break;
        case bt_query_t::less: add_from(0, lt_first); break;
        case bt_query_t::less_equal: add_from(0, le_first); break;
        // Skips from at past keys not above first: keys [1, 3, 3, 5] with first 3 give at 1, and
        // only index 3 matches.
        case bt_query_t::greater:
            while (e < n && le_first(e))
                ++e;
            add_from(e, all);
            break;
        case bt_query_t::greater_equal:
            while (e < n && lt_first(e))
                ++e;
            add_from(e, all);
            break;
        // Both bounds are inclusive.
        case bt_query_t::between:
            while (e < n && lt_first(e))
                ++e;
            add_from(e, [&](int i) { return cmp(i, second) <= 0; });
            break;
        default: break;
        }
        return count;
    }
    // Equal keys may lie on both sides of a separator that holds the value.
    const int start = at > 0 && cmp(at, first) == 0 ? at - 1 : at;
    switch (q.op()) {
    // Children are taken while their separator key is not above first, since a later child holds
    // only larger keys.
    case bt_query_t::equal: add_from(start, le_first); break;
    case bt_query_t::less: add_from(0, lt_first); break;
    case bt_query_t::less_equal: add_from(0, le_first); break;
    // Child at-1 holds only entries below separator at, whose key is at most first, so none of
    // them can be greater.
    case bt_query_t::greater: add_from(at, all); break;
    case bt_query_t::greater_equal: add_from(start, all); break;
    case bt_query_t::between: add_from(start, [&](int i) { return cmp(i, second) <= 0; }); break;
    default: break;
    }
    return count;
}

// Merges the node's entries with up to two new entries in (key, data) order and cuts the merged
// list where the running key bytes reach half the total. Node entries after the cut go into right,
// with their number in count. A new entry after the cut is flagged through goes_right.
void bt_ext_t::pick_split(const gist_node_t& node, int* right, int& count,
                          const gist_vec_t& old_bp, gist_key_buf_t& left_bp,
                          gist_key_buf_t& right_bp, gist_new_entry_t& first,
                          gist_new_entry_t& second) const
{
    const int n = node.entry_count();
    const bool leaf = node.is_leaf();
    std::uint8_t kbuf[2][gist_max_key];
    std::uint8_t dbuf[2][gist_max_key];
    gist_new_entry_t* added[2] = {&first, &second};
    Split_item news[2];
    int positions[2] = {0, 0};
    int news_count = 0;
    // Entries with an empty key are skipped; each kept one records its slot, position plus one,
    // and its code -1 or -2 from its argument order.
    for (int i = 0; i < 2; ++i) {
        gist_new_entry_t& a = *added[i];
        a.goes_right = false;
        if (a.key.empty())
            continue;
        const std::uint8_t* k = a.key.flat(kbuf[i]);
        const std::uint8_t* d = a.data.empty() ? nullptr : a.data.flat(dbuf[i]);
        news[news_count] = {k, a.key.size(), d, a.data.size(), -1 - i};
        positions[news_count] = position(node, k, d ? d : k + key_size_(k)) + 1;
        ++news_count;
    }
    auto cmp_new = [&](const Split_item& a, const Split_item& b) {
        int c = key_compare_(a.key, b.key);
        if (c == 0)
            c = data_compare_(a.data ? a.data : a.key + key_size_(a.key),
                              b.data ? b.data : b.key + key_size_(b.key));
        return c;
    };
    // Ordering the two new entries by slot, then by (key, data) on a tie, lets the merge below
    // place them in sequence.
    if (news_count == 2 && (positions[1] < positions[0] ||
                            (positions[1] == positions[0] && cmp_new(news[1], news[0]) < 0))) {
        std::swap(news[0], news[1]);
        std::swap(positions[0], positions[1]);
    }
    std::unique_ptr<Split_item[]> list(new Split_item[n + 2]);
    int size = 0;
    int next_new = 0;
    // e runs to n inclusive so new entries with slot n land after the last node entry.
    for (int e = 0; e <= n; ++e) {
        while (next_new < news_count && positions[next_new] == e)
            list[size++] = news[next_new++];
        if (e < n)
            list[size++] = {node.key(e), node.key_len(e), leaf ? node.data(e) : nullptr,
                            leaf ? node.data_len(e) : 0, e};
    }
    long total = 0;
    for (int i = 0; i < size; ++i)
        total += list[i].klen;
    // Only key bytes are weighed: key lengths 10, 10, 10, 10 give total 40 and half 20; the sum
    // reaches 20 after two items, so left is 2 and the last two go right.
    const long half = total / 2;
    int left = 0;
    for (long sum = 0; left < size;) {
        sum += list[left++].klen;
        if (sum >= half)
            break;
    }
    // A right part that would stay empty makes no room: give it the last entry.
    if (left == size && size > 1)
        --left;
    count = 0;
    // An item after the cut that came from the node is listed by entry index; a new one is flagged
    // through its code.
    for (int i = left; i < size; ++i) {
        if (list[i].entry >= 0)
            right[count++] = list[i].entry;
        else
            added[-1 - list[i].entry]->goes_right = true;
    }
    // The left node keeps the old bounding predicate, or the smallest value when there is none.
    if (old_bp.empty())
        smallest(left_bp);
    else
        left_bp.assign(old_bp);
    right_bp.len = 0;
    // The right predicate is the first right item's key bytes. A leaf item also gets its leading
    // data value when the total fits in gist_max_key. An inner item's key bytes already hold its
    // whole separator.
    if (left < size) {
        const Split_item& r = list[left];
        std::memcpy(right_bp.bytes, r.key, r.klen);
        right_bp.len = r.klen;
        const int ds = r.data ? data_size_(r.data) : 0;
        if (leaf && r.data && r.klen + ds <= gist_max_key) {
            std::memcpy(right_bp.bytes + r.klen, r.data, ds);
            right_bp.len += ds;
        }
    }
}

void bt_ext_t::union_bp(const gist_node_t&, gist_key_buf_t&, bool, const gist_vec_t&,
                        const gist_vec_t&, bool& changed) const
{
    // Always reports no change and leaves bp as given.
    changed = false;
}

const gist_cursorext_t* bt_ext_t::query_cursor(const gist_query_t&) const
{
    // Every query uses the cursor extension with id 0.
    return gist_cursorext_t::by_id(0);
}

bool bt_ext_t::check(const gist_vec_t& bp, const gist_vec_t& pred, int level) const
{
    std::uint8_t bbuf[gist_max_key];
    std::uint8_t pbuf[gist_max_key];
    const std::uint8_t* b = bp.flat(bbuf);
    const std::uint8_t* p = pred.flat(pbuf);
    // The predicate is contained when it is not before bp; at level 1 only keys count, and above
    // it the data after each key breaks a tie.
    const int c = key_compare_(p, b);
    if (c != 0 || level == 1)
        return c >= 0;
    return data_compare_(p + key_size_(p), b + key_size_(b)) >= 0;
}

const char* bt_ext_t::check_entry(const std::uint8_t* key, int klen, int dlen, int level) const
{
    int ks = 0;
    if (terminated_) {
        // The zero byte is sought only within klen, so a key without one is refused rather than
        // read past its end.
        const void* zero = std::memchr(key, 0, klen);
        if (!zero)
            return "key has no terminating zero byte";
        ks = int(static_cast<const std::uint8_t*>(zero) - key) + 1;
    } else {
        ks = key_size_(key);
    }
    // data_size_ is called on the key bytes; for the three extension objects it returns a fixed 4
    // or 8.
    const int ds = data_size_(key);
    if (level == 1) {
        if (ks != klen)
            return "key length does not match the key type";
        // String trees keep a payload led by the 4-byte value (the keyword
        // index's name lists); integer trees hold exactly the value.
        if (terminated_ ? dlen < ds : dlen != ds)
            return "data length does not match the data type";
    } else if (klen != ks + ds) {
        // A separator must be exactly key plus one data value, e.g. string key "ab" gives 3 + 4 =
        // 7 bytes.
        return "separator length does not match the key and data types";
    }
    return nullptr;
}

gist_node_fault_t bt_ext_t::check_node(const gist_node_t& node) const
{
    const int level = node.level();
    for (int e = 0; e < node.entry_count(); ++e) {
        // The fault slot is the entry index plus one.
        if (const char* why = check_entry(node.key(e), node.key_len(e), node.data_len(e), level))
            return {why, e + 1};
    }
    return {};
}

gist_node_fault_t bt_ext_t::check_entries(const gist_node_t& node) const
{
    // Each entry's key and data are compared with its successor's; equal neighbours pass.
    for (int e = 1; e < node.entry_count(); ++e)
        if (compare(node.key(e - 1), entry_data(node, e - 1), node, e) > 0)
            return {"key out of order", e + 1};
    return {};
}

const char* bt_ext_t::check_item(const gist_vec_t& key, const gist_vec_t& data, int level) const
{
    std::uint8_t kbuf[gist_max_key];
    // Only the data's length is checked; its bytes are not read.
    return check_entry(key.flat(kbuf), key.size(), data.size(), level);
}

void bt_ext_t::bulk_bp(const gist_node_t& node, bool leftmost, gist_key_buf_t& bp) const
{
    // The leftmost node of a level, or an empty one, gets the smallest value, so every inner
    // node's first separator is the smallest.
    if (leftmost || node.entry_count() == 0) {
        smallest(bp);
        return;
    }
    // Otherwise the first entry sets the predicate: an inner entry's key bytes already form a
    // separator, and a leaf entry adds its leading data value.
    gist_vec_t v(node.key(0), node.key_len(0));
    if (node.is_leaf())
        v.add(node.data(0), data_size_(node.data(0)));
    bp.assign(v);
}

bt_query_t::bt_query_t(int op, const void* first, int first_len, const void* second,
                       int second_len)
    : op_(op)
{
    // Values are padded with zeros so that a comparison never reads past them.
    auto copy = [](const void* v, int len) {
        // A negative length counts as zero and gives an all-zero value.
        const int n = len < 0 ? 0 : len;
        // Nine zero bytes past the copy cover an 8-byte integer load and supply a terminator for a
        // string given without one.
        std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[n + 9]());
        if (v && n > 0)
            std::memcpy(out.get(), v, n);
        return out;
    };
    first_ = copy(first, first_len);
    second_ = copy(second, second_len);
}

std::unique_ptr<bt_query_t> bt_query_t::prefix(const char* keyword)
{
    std::string upper(keyword);
    // An empty keyword matches every key.
    if (upper.empty())
        return std::unique_ptr<bt_query_t>(new bt_query_t(every));
    // Example: "ab" gives "ac"; "a" followed by byte 255 gives "b" and a zero byte, which compares
    // as "b".
    for (std::size_t i = upper.size(); i-- > 0;) {
        const auto byte = static_cast<unsigned char>(upper[i]);
        upper[i] = char(byte + 1);
        if (byte != 255)
            break;
    }
    return std::unique_ptr<bt_query_t>(new bt_query_t(between, keyword, int(std::strlen(keyword)),
                                                      upper.data(), int(upper.size())));
}

}  // namespace navcore
