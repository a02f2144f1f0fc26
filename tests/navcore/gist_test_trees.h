#pragma once
// Helpers shared by the search-tree tests: run a query to its end and copy
// out what it found, and build small keys.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "navcore_gist_index.h"
#include "navcore_rt_ext.h"

namespace gist_test {

struct Item {
    std::vector<std::uint8_t> key;
    std::vector<std::uint8_t> data;
};

struct Run {
    int rc = navcore::RCOK;
    std::vector<Item> items;
};

// One fetch_buf result; key and data point into pages the cursor holds.
struct Fetched {
    int rc = navcore::RCOK;
    const std::uint8_t* key = nullptr;
    const std::uint8_t* data = nullptr;
    int klen = 0;
    int dlen = 0;
    bool eof = false;

    std::vector<std::uint8_t> key_bytes() const { return {key, key + klen}; }
    std::vector<std::uint8_t> data_bytes() const { return {data, data + dlen}; }
};

inline Fetched fetch_next(navcore::gist_index_t& index, navcore::gist_cursor_t& cursor)
{
    Fetched f;
    f.rc = index.fetch_buf(cursor, f.key, f.klen, f.data, f.dlen, f.eof);
    return f;
}

// Every item the query gives (copied before the cursor's pins are released).
inline Run run(navcore::gist_index_t& index, const navcore::gist_query_t& query, int k = 0,
               int io = 0)
{
    Run out;
    navcore::gist_cursor_t cursor;
    out.rc = index.fetch_init(cursor, &query, k, io);
    while (out.rc == navcore::RCOK) {
        const Fetched f = fetch_next(index, cursor);
        out.rc = f.rc;
        if (f.rc != navcore::RCOK || f.eof)
            break;
        out.items.push_back({f.key_bytes(), f.data_bytes()});
    }
    index.release_pages(cursor);
    return out;
}

template <typename T>
std::vector<std::uint8_t> bytes_of(T v)
{
    std::vector<std::uint8_t> out(sizeof v);
    std::memcpy(out.data(), &v, sizeof v);
    return out;
}

template <typename T>
T value_of(const std::vector<std::uint8_t>& bytes, std::size_t at = 0)
{
    T v;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    return v;
}

inline std::vector<std::uint8_t> point_key(double x, double y)
{
    navcore::rt_point p{x, y};
    return std::vector<std::uint8_t>(p.bytes(), p.bytes() + p.byte_len());
}

inline std::vector<std::uint8_t> rect_key(double x0, double x1, double y0, double y1)
{
    navcore::rt_rect r{x0, x1, y0, y1};
    return std::vector<std::uint8_t>(r.bytes(), r.bytes() + r.byte_len());
}

}  // namespace gist_test
