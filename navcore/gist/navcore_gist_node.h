#pragma once
// A search-tree node laid over the first 8192 bytes of a store page.
//
// Node page (little-endian; offsets from the start of the store page):
//   offset  size  meaning
//   0       8     store page header (tag 2, flags 4), written by the pages
//   8       4     own reference: external page reference of this node
//   12      2     free bytes of the data area (i16; 8164 when empty)
//   14      2     heap end: first unused heap byte, counted from offset 24 (i16)
//   16      2     slot count, header slot included (i16)
//   18      2     0
//   20      4     filler, 0x0F bytes
//   24      8164  data area: record heap grows up from 24, slot table down from 8184
//   8184-4i 4     slot i: i16 record offset from 24 (0xFFFF = vacant), u16 record length
//   8188    4     not used by the node
//
// Slot 0 is the 8-byte header record: u32 root reference, i32 level (1 = leaf).
// Slot e + 1 is entry e:
//   0       2     key length klen
//   2       2     data length dlen
//   4       klen  key bytes (read by the extension)
//   4+klen  dlen  data bytes: in inner nodes the child's external page
//                 reference (4 bytes); in leaves the indexed item
// A record costs its length rounded up to 4 plus 4 bytes of slot; the free
// bytes are 8164 minus the sum of these costs.
//
// Invariants of a valid node (validate() checks them before a node read from
// a page is used): 1 <= slot count <= 1020, every record lies below the heap
// end, every entry record is 4 + klen + dlen long, the free bytes equal the
// sum above, 1 <= level <= gist_max_levels.

#include <cstdint>

#include "navcore_gist_types.h"

namespace navcore {

// The layout follows from the node's size, its 24-byte header and the 4
// bytes it leaves at the end; the figures in the table above are checked.
constexpr int gist_node_size = 8192;          // bytes of a page the node uses
constexpr int gist_page_header = 8;           // the store page header the node starts with
constexpr int gist_heap_start = 24;           // end of the node header
constexpr int gist_node_tail = 4;             // bytes at the end the node does not use
constexpr int gist_slot_size = 4;
constexpr int gist_node_end = gist_node_size - gist_node_tail;      // what the node writes ends here
constexpr int gist_slot_base = gist_node_end - gist_slot_size;      // slot i at gist_slot_base - 4 i
constexpr int gist_node_area = gist_node_end - gist_heap_start;     // data area: heap and slots
// The heap's largest size: the data area less the slots of the header record
// and of one entry (a bulk load's fill factor is a share of it).
constexpr int gist_heap_capacity = gist_node_area - 2 * gist_slot_size;
constexpr int gist_header_record = 8;
constexpr std::uint16_t gist_vacant_slot = 0xFFFF;
constexpr std::uint32_t gist_page_tag = 2;   // store page tag of a node
constexpr std::uint32_t gist_page_flags = 4;

static_assert(gist_node_area == 8164 && gist_slot_base == 8184 && gist_heap_capacity == 8156,
              "the node layout of the table above");
static_assert((gist_node_area - gist_slot_size - gist_header_record) / (gist_slot_size + 4) == gist_max_entries,
              "an empty entry costs its 4-byte record and its slot");

// External page reference: database index 1 (the referring database) in bits
// 26-31, page index below.
inline std::uint32_t gist_make_ref(std::uint32_t page_index) { return (1u << 26) | page_index; }
// A reference whose database index is not 1 names the same index in the
// node's own database: (1 << 26) | its low 24 bits.
inline std::uint32_t gist_convert_ref(std::uint32_t ref)
{
    return (ref >> 26) == 1 ? ref : gist_make_ref(ref & 0xFFFFFFu);
}
inline std::uint32_t gist_ref_page(std::uint32_t ref) { return ref & 0x3FFFFFFu; }

constexpr std::uint32_t gist_round4(std::uint32_t n) { return (n + 3u) & ~3u; }

// What validate() found wrong: a fixed text, and the slot it concerns (-1: the node).
struct gist_node_fault_t {
    const char* what = nullptr;
    int slot = -1;
    explicit operator bool() const { return what != nullptr; }
};

// Handle of a node: the page bytes and the node's reference. An empty handle
// has a null page and reference 0xFFFFFFFF. The handle does not own the pin.
class gist_node_t {
public:
    std::uint8_t* page = nullptr;
    std::uint32_t ref = 0xFFFFFFFFu;

    bool empty() const { return page == nullptr; }
    void clear() { page = nullptr; }

    std::uint32_t own_ref() const { return u32(page + 8); }
    int free_bytes() const { return std::int16_t(u16(page + 12)); }
    int heap_end() const { return std::int16_t(u16(page + 14)); }
    int slot_count() const { return std::int16_t(u16(page + 16)); }
    int entry_count() const { return slot_count() - 1; }
    std::uint32_t root_ref() const { return u32(record(0)); }
    int level() const { return std::int32_t(u32(record(0) + 4)); }
    void set_level(int level);
    bool is_leaf() const { return level() == 1; }
    bool is_root() const { return own_ref() == root_ref(); }
    // Room left in one run between heap and slot table.
    int contiguous_free() const { return gist_node_area - gist_slot_size * slot_count() - heap_end(); }

    // Slot-level access; slot 0 is the header record.
    std::uint16_t slot_offset(int slot) const { return u16(page + gist_slot_base - gist_slot_size * slot); }
    int record_len(int slot) const { return u16(page + gist_slot_base - gist_slot_size * slot + 2); }
    const std::uint8_t* record(int slot) const { return page + gist_heap_start + slot_offset(slot); }

    // Entry e (0 .. entry_count() - 1).
    int key_len(int e) const { return u16(record(e + 1)); }
    const std::uint8_t* key(int e) const { return record(e + 1) + 4; }
    int data_len(int e) const { return u16(record(e + 1) + 2); }
    const std::uint8_t* data(int e) const { return key(e) + key_len(e); }
    // First 4 data bytes; 0 when the data is shorter (no child).
    std::uint32_t child(int e) const { return data_len(e) < 4 ? 0 : u32(data(e)); }

    // Fills bytes 8 to 8187, then adds the header record as slot 0.
    void format(std::uint32_t own, std::uint32_t root, int level);
    // Inserts count records before slot `slot`; RC_NO_ROOM leaves the node as it was.
    int insert_records(int slot, int count, const gist_vec_t* records);
    void remove_records(int slot, int count);
    // Rewrites the heap in slot order, dropping vacant slots; the excluded
    // slot (or -1) is placed last.
    void compact(int excluded_slot);
    // Inserts entry e as {klen, dlen, key, data}; in an inner node empty data
    // stores the child reference as 4 data bytes.
    int insert_entry(int e, const gist_vec_t& key, const gist_vec_t& data, std::uint32_t child);
    // Writes the whole node (bytes 8 .. 8187) as a copy of another one, then
    // sets the own reference.
    void copy_from(const gist_node_t& other, std::uint32_t own);

    // The first fault of the layout (see the invariants above), if any.
    gist_node_fault_t validate() const;

    static std::uint16_t u16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
    static std::uint32_t u32(const std::uint8_t* p)
    {
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
               std::uint32_t(p[3]) << 24;
    }
};

}  // namespace navcore
