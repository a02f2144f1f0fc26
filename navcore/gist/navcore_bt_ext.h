#pragma once
// The B-tree extension: a search tree ordered by (key, data) over keys of one
// type. Leaf entries hold a key and the item; inner entries hold a separator
// (a key immediately followed by a data value, not after anything in the
// child's subtree) and the child reference. The leftmost separator of every
// inner node is the smallest key followed by the smallest data.
//
// The three extension objects: "bt_int_ext" (id 2, signed 32-bit keys and
// data), "bt_int64_ext" (id 3, signed 64-bit keys and data) and "bt_str_ext"
// (id 4, zero-terminated byte-string keys, signed 32-bit data). Values are
// little-endian and read from unaligned memory. A leaf of a string tree may
// carry a payload longer than its 4-byte data value, which leads it (the
// keyword index keeps its name lists so); separators take only the value.

#include <cstdint>
#include <memory>

#include "navcore_gist_ext.h"

namespace navcore {

class bt_ext_t : public gist_ext_t {
public:
    // a before b: negative; equal: 0.
    using compare_t = int (*)(const void* a, const void* b);
    using size_fn_t = int (*)(const void* value);
    using smallest_t = void (*)(void* out);

    // terminated: keys end with a zero byte (their size is found by a scan).
    bt_ext_t(int id, const char* name, compare_t key_compare, compare_t data_compare,
             size_fn_t key_size, size_fn_t data_size, smallest_t smallest_key,
             smallest_t smallest_data, bool terminated);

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
    // Entries ascending by (key, data); equal neighbours are allowed.
    gist_node_fault_t check_entries(const gist_node_t& node) const override;
    const char* check_item(const gist_vec_t& key, const gist_vec_t& data,
                           int level) const override;
    void bulk_bp(const gist_node_t& node, bool leftmost, gist_key_buf_t& bp) const override;

    // Position of (key, data) in the node: the first entry equal to it, else
    // the last entry before it, else -1. With data null only keys count.
    int position(const gist_node_t& node, const std::uint8_t* key, const std::uint8_t* data) const;
    // The smallest key followed by the smallest data.
    void smallest(gist_key_buf_t& out) const;

private:
    // Bytes compared after the key: the leaf's data, or a separator's tail.
    const std::uint8_t* entry_data(const gist_node_t& node, int e) const;
    int compare(const std::uint8_t* key, const std::uint8_t* data, const gist_node_t& node,
                int e) const;
    const char* check_entry(const std::uint8_t* key, int klen, int dlen, int level) const;

    compare_t key_compare_;
    compare_t data_compare_;
    size_fn_t key_size_;
    size_fn_t data_size_;
    smallest_t smallest_key_;
    smallest_t smallest_data_;
    bool terminated_;
};

// Range query over keys; the values are copied and owned by the query.
class bt_query_t : public gist_query_t {
public:
    enum : int { every = 0, equal = 1, less = 2, less_equal = 3, greater = 4, greater_equal = 5,
                 between = 6 };

    // Values are key values of the tree's type (strings with their zero byte
    // or without: a terminator is always added).
    bt_query_t(int op, const void* first = nullptr, int first_len = 0,
               const void* second = nullptr, int second_len = 0);
    // Keys that begin with keyword: first = keyword, second = keyword with
    // its last byte increased by 1 (255 wraps to 0 and carries to the byte before).
    static std::unique_ptr<bt_query_t> prefix(const char* keyword);

    int op() const { return op_; }
    const std::uint8_t* first() const { return first_.get(); }
    const std::uint8_t* second() const { return second_.get(); }

private:
    int op_;
    std::unique_ptr<std::uint8_t[]> first_;
    std::unique_ptr<std::uint8_t[]> second_;
};

extern const bt_ext_t bt_int_ext;
extern const bt_ext_t bt_int64_ext;
extern const bt_ext_t bt_str_ext;

}  // namespace navcore
