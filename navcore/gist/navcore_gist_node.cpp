/*
 * Reads and writes the slotted node layout of gist_node_t. Records are appended at the heap end,
 * growing up, while 4-byte slots grow down from gist_slot_base; slot i holds a record's heap
 * offset and length. insert_records and remove_records keep free_bytes equal to the cost sum of
 * the layout. Removal leaves dead bytes in the heap, which compact squeezes out when an insert
 * finds the contiguous run too short. format, insert_entry and copy_from build on these, and
 * validate checks a page's bytes against the same rules.
 */
#include "navcore_gist_node.h"

#include <cstring>

namespace navcore {

namespace {

// Byte offsets of the node header fields, counted from the start of the store page.
constexpr int own_ref_at = 8;
constexpr int free_bytes_at = 12;
constexpr int heap_end_at = 14;
constexpr int slot_count_at = 16;
constexpr int zero_at = 18;
// The header record plus gist_max_entries entries.
constexpr int max_slots = gist_max_entries + 1;

std::uint16_t get_u16(const std::uint8_t* p) { return gist_node_t::u16(p); }
void put_u16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
// Little-endian: 0x12345678 is stored as the bytes 78 56 34 12.
void put_u32(std::uint8_t* p, std::uint32_t v)
{
    put_u16(p, v & 0xFFFFu);
    put_u16(p + 2, v >> 16);
}

// Slot 0 is at 8184, slot 1 at 8180, and slot i at 8184 - 4i.
std::uint8_t* slot_at(std::uint8_t* page, int slot) { return page + gist_slot_base - gist_slot_size * slot; }

}  // namespace

void gist_node_t::set_level(int level)
{
    put_u32(page + gist_heap_start + slot_offset(0) + 4, std::uint32_t(level));
}

void gist_node_t::format(std::uint32_t own, std::uint32_t root, int level)
{
    // Bytes 20 to 23 keep this filler; the header fields are written over next, and heap and slot
    // bytes beyond the live records stay 0x0F.
    std::memset(page + gist_page_header, 0x0F, gist_node_end - gist_page_header);
    put_u32(page + own_ref_at, own);
    put_u16(page + free_bytes_at, gist_node_area);
    put_u16(page + heap_end_at, 0);
    put_u16(page + slot_count_at, 0);
    put_u16(page + zero_at, 0);
    std::uint8_t header[gist_header_record];
    put_u32(header, root);
    put_u32(header + 4, std::uint32_t(level));
    const gist_vec_t rec(header, sizeof header);
    // The header record takes slot 0, leaving 8164 - (8 + 4) = 8152 free bytes, a heap end of 8
    // and a slot count of 1.
    insert_records(0, 1, &rec);
}

int gist_node_t::insert_records(int slot, int count, const gist_vec_t* records)
{
    int needed = 0;
    // Each record costs its rounded length plus a slot, so a 10-byte record needs 12 + 4 = 16
    // bytes.
    for (int i = 0; i < count; ++i)
        needed += int(gist_round4(records[i].size())) + gist_slot_size;
    const int free = free_bytes();
    // Refuses before any write, so the node is unchanged on RC_NO_ROOM.
    if (free < needed || slot_count() + count > max_slots)
        return RC_NO_ROOM;
    put_u16(page + free_bytes_at, std::uint32_t(free - needed));
    // free_bytes includes dead heap bytes left by removals, so the total can suffice while the
    // single run does not; compacting gathers the room into one run.
    if (contiguous_free() < needed)
        compact(-1);
    const int slots = slot_count();
    // Slot i lives at a lower address than slot i - 1: moving slots up by
    // count shifts the block [slot .. slots) down in memory.
    std::memmove(slot_at(page, slots - 1 + count), slot_at(page, slots - 1), gist_slot_size * (slots - slot));
    int end = heap_end();
    for (int i = 0; i < count; ++i) {
        const int len = records[i].size();
        records[i].copy_out(page + gist_heap_start + end, len);
        std::uint8_t* s = slot_at(page, slot + i);
        put_u16(s, std::uint32_t(end));
        put_u16(s + 2, std::uint32_t(len));
        end += int(gist_round4(len));
    }
    put_u16(page + heap_end_at, std::uint32_t(end));
    put_u16(page + slot_count_at, std::uint32_t(slots + count));
    return RCOK;
}

void gist_node_t::remove_records(int slot, int count)
{
    const int slots = slot_count();
    int freed = 0;
    // freed uses the same cost as insert_records, which keeps free_bytes equal to the layout sum.
    for (int i = slot; i < slot + count; ++i)
        freed += int(gist_round4(record_len(i))) + gist_slot_size;
    // The later slots move up by count into the removed places. The records' heap bytes stay until
    // the next compact, and the heap end is not lowered.
    std::memmove(slot_at(page, slots - 1 - count), slot_at(page, slots - 1),
                 gist_slot_size * (slots - slot - count));
    put_u16(page + free_bytes_at, std::uint32_t(free_bytes() + freed));
    put_u16(page + slot_count_at, std::uint32_t(slots - count));
}

void gist_node_t::compact(int excluded_slot)
{
    // A scratch copy per call keeps compaction safe on several threads.
    std::uint8_t scratch[gist_node_area];
    const int used = heap_end();
    std::memcpy(scratch, page + gist_heap_start, used);
    int end = 0;
    // Copies one slot's record from the scratch copy to the next heap position and points the slot
    // at it.
    auto place = [&](int slot) {
        std::uint8_t* s = slot_at(page, slot);
        const int len = get_u16(s + 2);
        std::memcpy(page + gist_heap_start + end, scratch + get_u16(s), len);
        put_u16(s, std::uint32_t(end));
        end += int(gist_round4(len));
    };
    const int slots = slot_count();
    for (int i = 0; i < slots; ++i)
        if (i != excluded_slot && slot_offset(i) != gist_vacant_slot)
            place(i);
    if (excluded_slot >= 0 && excluded_slot < slots && slot_offset(excluded_slot) != gist_vacant_slot)
        place(excluded_slot);
    put_u16(page + heap_end_at, std::uint32_t(end));
}

int gist_node_t::insert_entry(int e, const gist_vec_t& key, const gist_vec_t& data,
                              std::uint32_t child)
{
    std::uint8_t head[4];
    std::uint8_t child_bytes[4];
    put_u32(child_bytes, child);
    // Only an inner node given no data stores the child reference; otherwise the given data bytes
    // are stored.
    const bool store_child = data.empty() && !is_leaf();
    const int dlen = store_child ? 4 : data.size();
    put_u16(head, std::uint32_t(key.size()));
    put_u16(head + 2, std::uint32_t(dlen));
    // The record is gathered as pieces behind the 4 length bytes; a false result from add makes
    // the entry not fit, and the node is left untouched.
    gist_vec_t all(head, 4);
    bool fits = true;
    for (int i = 0; i < key.pieces(); ++i)
        fits = fits && all.add(key.piece(i), key.piece_len(i));
    if (store_child)
        fits = fits && all.add(child_bytes, 4);
    else
        for (int i = 0; i < data.pieces(); ++i)
            fits = fits && all.add(data.piece(i), data.piece_len(i));
    if (!fits || key.size() > gist_max_key)
        return RC_NO_ROOM;
    // Entry e lives in slot e + 1 because slot 0 holds the header record.
    return insert_records(e + 1, 1, &all);
}

void gist_node_t::copy_from(const gist_node_t& other, std::uint32_t own)
{
    std::memcpy(page + gist_page_header, other.page + gist_page_header, gist_node_end - gist_page_header);
    put_u32(page + own_ref_at, own);
}

gist_node_fault_t gist_node_t::validate() const
{
    const int slots = slot_count();
    const int end = heap_end();
    if (slots < 1 || slots > max_slots)
        return {"slot count out of range", -1};
    if (end < 0 || end > gist_node_area || gist_slot_size * slots + end > gist_node_area)
        return {"heap end out of range", -1};
    // cost is summed as in insert_records. With the header record (8 + 4) and one entry of 14
    // bytes (16 + 4), free bytes must be 8164 - 32 = 8132.
    int cost = 0;
    for (int s = 0; s < slots; ++s) {
        const std::uint16_t off = slot_offset(s);
        const int len = record_len(s);
        if (off == gist_vacant_slot)
            return {"vacant slot", s};
        if (off + len > end)
            return {"record beyond the heap end", s};
        // The header record must be exactly 8 bytes, and an entry record must be 4 plus its stated
        // key and data lengths.
        if (s == 0 ? len != gist_header_record
                   : len < 4 || 4 + get_u16(record(s)) + get_u16(record(s) + 2) != len)
            return {"record length does not match its key and data lengths", s};
        cost += int(gist_round4(len)) + gist_slot_size;
    }
    if (free_bytes() != gist_node_area - cost)
        return {"free byte count does not match the records", -1};
    if (level() < 1 || level() > gist_max_levels)
        return {"level out of range", 0};
    return {};
}

}  // namespace navcore
