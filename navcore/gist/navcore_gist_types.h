#pragma once
// Values passed between the search-tree engine and its extensions: result
// codes, byte vectors and fixed-size key buffers. The tree engine reports
// every failure by a result code, never by an exception.

#include <cstdint>

namespace navcore {

constexpr int RCOK = 0;
constexpr int RC_PAGE_UNAVAILABLE = 0x80005;  // the pages gave no page
constexpr int RC_EOF = 0x80014;               // a cursor has nothing more
constexpr int RC_NO_CHILD = 0x8001D;          // inner entry without child, or slot outside the node
constexpr int RC_NO_ROOM = 0x80023;           // record does not fit in a node or in a caller's buffer
constexpr int RC_EMPTY_INPUT = 0x80025;       // bulk load got no item
constexpr int RC_START_NODE = 0x80030;        // bulk-load stream: next item begins a new node
constexpr int RC_BAD_NODE = 0x80031;          // node contents read from a page are invalid
constexpr int RC_PAGE_TOO_SMALL = 0x80032;    // the database's pages cannot hold a node
constexpr int RC_BAD_KEY = 0x80033;           // a key or item handed to an update is malformed
constexpr int RC_TOO_DEEP = 0x80034;          // a split would make the tree deeper than a path holds

// Short name of a result code for messages ("RC_NO_ROOM"; "unknown" otherwise).
const char* gist_rc_name(int rc);

constexpr int gist_max_key = 4070;     // longest key (and bounding predicate) in bytes
constexpr int gist_max_entries = 1019; // most entries a node can hold
constexpr int gist_max_levels = 10;    // most levels of a tree (depth of an update path)

// A key, data value or predicate as up to 8 pieces of (pointer, length).
// Keys taken from a node point into the node's page.
class gist_vec_t {
public:
    static constexpr int max_pieces = 8;

    gist_vec_t() = default;
    gist_vec_t(const void* bytes, int len) { set(bytes, len); }

    void clear() { pieces_ = 0; size_ = 0; }
    // Empties the vector and adds one piece.
    void set(const void* bytes, int len);
    // A piece of length 0 is stored but adds nothing to size(). False when full.
    bool add(const void* bytes, int len);

    int size() const { return size_; }
    bool empty() const { return size_ == 0; }
    int pieces() const { return pieces_; }
    const std::uint8_t* piece(int i) const { return ptr_[i]; }
    int piece_len(int i) const { return len_[i]; }

    // Concatenates the pieces into buf, at most max bytes (zeros for a piece
    // with a null pointer); returns the number of bytes written.
    int copy_out(void* buf, int max) const;
    // The bytes as one run: the only piece itself, or a copy in buf, which
    // must hold gist_max_key bytes (longer vectors are cut there).
    const std::uint8_t* flat(std::uint8_t* buf) const;

private:
    const std::uint8_t* ptr_[max_pieces] = {};
    int len_[max_pieces] = {};
    int pieces_ = 0;
    int size_ = 0;
};

// Owned bytes of one key or bounding predicate.
struct gist_key_buf_t {
    std::uint8_t bytes[gist_max_key];
    int len = 0;

    gist_vec_t vec() const { return gist_vec_t(bytes, len); }
    // Copies v (cut at gist_max_key bytes).
    void assign(const gist_vec_t& v) { len = v.copy_out(bytes, gist_max_key); }
};

}  // namespace navcore
