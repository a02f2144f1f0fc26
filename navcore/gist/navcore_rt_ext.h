#pragma once
// The R-tree extensions: search trees over points ("rt_point_ext", id 0) or
// axis-aligned rectangles ("rt_rect_ext", id 1) of any dimension. Inner
// entries hold the bounding rectangle of their child. Keys are IEEE doubles,
// little-endian, without header: a point is d coordinates, a rectangle d
// pairs (low, high) in dimension order; the dimension follows from the key
// length. Nodes are unordered: entries are appended, and the quadratic split
// divides a full node.
//
// Two layers: gist_unorderedn_ext_t adapts the node-level interface of the
// tree engine to a predicate-level one (gist_unordered_ext_t), which rt_ext_t
// implements from tables of geometric functions. All objects are immutable
// after construction.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "navcore_gist_ext.h"

namespace navcore {

// A coordinate from key bytes, which are only 4-aligned on a node page.
inline double rt_load(const std::uint8_t* p)
{
    double v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A point: owned coordinates, or a view over key bytes (borrowed).
class rt_point {
public:
    rt_point() = default;
    explicit rt_point(int dim) : dim_(dim), own_(std::size_t(dim), 0.0) {}
    rt_point(std::initializer_list<double> coords);
    // Borrows len / 8 coordinates from key bytes.
    static rt_point view(const std::uint8_t* bytes, int len);

    int dim() const { return dim_; }
    double coord(int i) const { return view_ ? rt_load(view_ + 8 * i) : own_[std::size_t(i)]; }
    const std::uint8_t* bytes() const;
    int byte_len() const { return 8 * dim_; }

private:
    int dim_ = 0;
    const std::uint8_t* view_ = nullptr;
    std::vector<double> own_;
};

// A rectangle: d pairs (low, high); owned, or a view over key bytes.
class rt_rect {
public:
    rt_rect() = default;
    explicit rt_rect(int dim) : dim_(dim), own_(2 * std::size_t(dim), 0.0) {}
    // {low0, high0, low1, high1, ...}
    rt_rect(std::initializer_list<double> bounds);
    explicit rt_rect(const rt_point& p) { set(p); }
    // Borrows len / 16 pairs from key bytes.
    static rt_rect view(const std::uint8_t* bytes, int len);

    int dim() const { return dim_; }
    double lo(int i) const { return view_ ? rt_load(view_ + 16 * i) : own_[2 * std::size_t(i)]; }
    double hi(int i) const { return view_ ? rt_load(view_ + 16 * i + 8) : own_[2 * std::size_t(i) + 1]; }
    const std::uint8_t* bytes() const;
    int byte_len() const { return 16 * dim_; }

    void set(const rt_point& p);
    void set(const rt_rect& r);
    // Widening by something of another dimension does nothing.
    void widen(const rt_point& p);
    void widen(const rt_rect& r);

    // Product of the extents; 1 for dimension 0, 0 when some low > high.
    double area() const;
    // Sum of the positive extents.
    double margin() const;
    // Tests between different dimensions are false; distances are infinite.
    bool equals(const rt_rect& r) const;
    bool is_point(const rt_point& p) const;
    bool overlaps(const rt_rect& r) const;
    bool contains(const rt_rect& r) const;
    bool contains(const rt_point& p) const;
    double intersection_area(const rt_rect& r) const;
    double distance(const rt_rect& r) const;
    double distance(const rt_point& p) const;
    double farthest(const rt_point& p) const;

private:
    void own();
    void put(int i, double v);

    int dim_ = 0;
    const std::uint8_t* view_ = nullptr;
    std::vector<double> own_;
};

double rt_point_distance(const rt_point& a, const rt_point& b);

class rt_query_t : public gist_query_t {
public:
    enum : int { every = 0, equal = 1, overlap = 2, contain = 3, within = 4, nearest = 5 };
    enum : int { arg_point = 0, arg_rect = 1 };

    explicit rt_query_t(int op) : op_(op), arg_type_(arg_point) {}
    rt_query_t(int op, const rt_point& p) : op_(op), arg_type_(arg_point), point_(p) {}
    rt_query_t(int op, const rt_rect& r) : op_(op), arg_type_(arg_rect), rect_(r) {}

    int op() const { return op_; }
    int arg_type() const { return arg_type_; }
    const rt_point& point() const { return point_; }
    const rt_rect& rect() const { return rect_; }

private:
    int op_;
    int arg_type_;
    rt_point point_;
    rt_rect rect_;
};

// Keys of a node (and new predicates) as (pointer, length) pairs.
struct gist_key_list_t {
    const std::uint8_t* ptr[gist_max_entries + 2];
    int len[gist_max_entries + 2];
    int count = 0;
    void add(const std::uint8_t* p, int n)
    {
        ptr[count] = p;
        len[count] = n;
        ++count;
    }
};

// Predicate-level interface of trees with unordered nodes.
class gist_unordered_ext_t {
public:
    gist_unordered_ext_t() = default;
    gist_unordered_ext_t(const gist_unordered_ext_t&) = delete;
    gist_unordered_ext_t& operator=(const gist_unordered_ext_t&) = delete;
    gist_unordered_ext_t(gist_unordered_ext_t&&) = delete;
    gist_unordered_ext_t& operator=(gist_unordered_ext_t&&) = delete;
    virtual ~gist_unordered_ext_t() = default;

    virtual bool consistent(const gist_query_t& query, const std::uint8_t* pred, int len,
                            int level) const = 0;
    // The entries of node consistent with the query, in entry order, into
    // indices; returns their count. The default asks consistent() per entry;
    // an extension may pick a loop of its own once per node.
    virtual int search(const gist_node_t& node, const gist_query_t& query, int* indices) const;
    virtual double penalty(const std::uint8_t* subtree, int sub_len, int level,
                           const std::uint8_t* key, int key_len) const = 0;
    virtual void union_key(const gist_key_list_t& keys, const gist_node_t& node,
                           const gist_vec_t& added1, const gist_vec_t& added2, gist_key_buf_t& bp,
                           bool& changed, bool bp_valid) const = 0;
    // right receives indices into keys; the new predicates are the last ones.
    virtual void pick_split(const gist_key_list_t& keys, const gist_node_t& node, int* right,
                            int& count, const gist_vec_t& old_bp, gist_key_buf_t& left_bp,
                            gist_key_buf_t& right_bp) const = 0;
    virtual const gist_cursorext_t* query_cursor(const gist_query_t& query) const = 0;
    virtual bool check(const std::uint8_t* bp, int bp_len, const std::uint8_t* pred, int len,
                       int level) const = 0;
    // Validation: first bad entry of a node; a key for a node of that level
    // (all of it); whether a leaf key fits the leaf and its bounding predicate.
    virtual gist_node_fault_t check_keys(const gist_node_t& node) const = 0;
    virtual const char* check_key(const std::uint8_t* key, int len, int level) const = 0;
    virtual const char* check_fit(const gist_node_t& leaf, const gist_vec_t& bp,
                                  const gist_vec_t& key) const = 0;
};

// Node-level adapter: appends entries, removes any set of them, and passes
// the node's keys to the predicate level.
class gist_unorderedn_ext_t : public gist_ext_t {
public:
    gist_unorderedn_ext_t(int id, const char* name, const gist_unordered_ext_t* pred);
    const gist_unordered_ext_t* pred() const { return pred_; }

    int insert(gist_node_t& node, const gist_vec_t& key, const gist_vec_t& data,
               std::uint32_t child) const override;
    int remove(gist_node_t& node, const int* indices, int count) const override;
    int update_key(gist_node_t& node, int& index, const gist_vec_t& key) const override;
    int find_min_penalty(const gist_node_t& node, const gist_vec_t& key,
                         const gist_vec_t& data) const override;
    int search(const gist_node_t& node, const gist_query_t& query, int* indices) const override;
    void pick_split(const gist_node_t& node, int* right, int& count, const gist_vec_t& old_bp,
                    gist_key_buf_t& left_bp, gist_key_buf_t& right_bp, gist_new_entry_t& first,
                    gist_new_entry_t& second) const override;
    void union_bp(const gist_node_t& node, gist_key_buf_t& bp, bool bp_valid,
                  const gist_vec_t& added1, const gist_vec_t& added2,
                  bool& changed) const override;
    const gist_cursorext_t* query_cursor(const gist_query_t& query) const override;
    bool check(const gist_vec_t& bp, const gist_vec_t& pred, int level) const override;
    gist_node_fault_t check_node(const gist_node_t& node) const override;
    // Every key passes check_key (coordinates that are numbers included).
    gist_node_fault_t check_entries(const gist_node_t& node) const override;
    const char* check_item(const gist_vec_t& key, const gist_vec_t& data,
                           int level) const override;
    const char* check_fit(const gist_node_t& leaf, const gist_vec_t& bp,
                          const gist_vec_t& key) const override;
    void bulk_bp(const gist_node_t& node, bool leftmost, gist_key_buf_t& bp) const override;
    // The empty text gives a query for every key (operator 0, no argument).
    gist_query_t* parse_query(const char* text) const override;

private:
    const gist_unordered_ext_t* pred_;
};

// The tables that make one R-tree kind. Level class 0 is the leaf level, 1
// every inner level; operators run 0..8.
struct rt_tables_t {
    using consistent_t = bool (*)(const std::uint8_t* key, int len, const rt_query_t& query);
    // Sets r to the key (widen false) or widens it by the key.
    using expand_t = void (*)(rt_rect& r, bool widen, const std::uint8_t* key, int len);

    consistent_t consistent[2][2][9];  // [level class][argument type][operator]
    expand_t expand[2];
    int unit[2];                       // key bytes per dimension
    int cursor_ids[9];                 // cursor extension by operator
};

class rtbase_ext_t : public gist_unordered_ext_t {
public:
    explicit rtbase_ext_t(const rt_tables_t& tables) : tables_(tables) {}

protected:
    static int level_class(int level) { return level == 1 ? 0 : 1; }
    // The key as a rectangle, by the expand function of its level class.
    rt_rect rect_of(const std::uint8_t* key, int len, int level_class) const;

    const rt_tables_t tables_;
};

class rt_ext_t : public rtbase_ext_t {
public:
    using rtbase_ext_t::rtbase_ext_t;

    bool consistent(const gist_query_t& query, const std::uint8_t* pred, int len,
                    int level) const override;
    // The query's test for the node's level class, chosen once for the
    // node, and its whole-node loop where there is one (navcore_rt_node_loops.h).
    int search(const gist_node_t& node, const gist_query_t& query, int* indices) const override;
    double penalty(const std::uint8_t* subtree, int sub_len, int level, const std::uint8_t* key,
                   int key_len) const override;
    void union_key(const gist_key_list_t& keys, const gist_node_t& node, const gist_vec_t& added1,
                   const gist_vec_t& added2, gist_key_buf_t& bp, bool& changed,
                   bool bp_valid) const override;
    void pick_split(const gist_key_list_t& keys, const gist_node_t& node, int* right, int& count,
                    const gist_vec_t& old_bp, gist_key_buf_t& left_bp,
                    gist_key_buf_t& right_bp) const override;
    const gist_cursorext_t* query_cursor(const gist_query_t& query) const override;
    bool check(const std::uint8_t* bp, int bp_len, const std::uint8_t* pred, int len,
               int level) const override;
    gist_node_fault_t check_keys(const gist_node_t& node) const override;
    const char* check_key(const std::uint8_t* key, int len, int level) const override;
    const char* check_fit(const gist_node_t& leaf, const gist_vec_t& bp,
                          const gist_vec_t& key) const override;
};

extern const gist_unorderedn_ext_t rt_point_ext;
extern const gist_unorderedn_ext_t rt_rect_ext;

}  // namespace navcore
