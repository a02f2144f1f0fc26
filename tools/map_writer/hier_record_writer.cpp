/*
 * Serializes a Hier_record through a Packed_map_writer over a byte vector: a fixed header of
 * counts, the reference point and its box, then the links, paths, names, tags and items, each list
 * in the order its count was written. write_name and write_item pack the per-entry fields.
 */
#include "hier_record_writer.h"

#include "navcore_tools.h"
#include "navcore_bocu1.h"
#include "navcore_packed_map_writer.h"

namespace map_writer {

namespace {

using navcore::Packed_map_writer;

constexpr std::uint32_t no_value = 0xFFFFFFFFu;

void write_name(Packed_map_writer& w, const Hier_name& n) {
    const bool ranged = n.item_count > 0 || n.item_start > 0;
    // Language must fit 8 bits and name class 12 bits; a range needs both, since a missing one is
    // written as 0xFFFFFFFF and loses the item start or count.
    NAVCORE_ASSERT(n.language < 256 && n.name_class < 4096 && (!ranged || (n.language >= 0 && n.name_class >= 0)));
    w.write_varint32(n.type);
    if (n.type == 1)
        w.write_varint32(n.type_arg);
    // Item start 3 and language 2 give 3 << 8 | 2 = 770.
    w.write_varint32(n.language < 0 ? no_value : n.item_start << 8 | std::uint32_t(n.language));
    w.write_varint32(n.name_class < 0 ? no_value : n.item_count << 12 | std::uint32_t(n.name_class));
    w.write_string(n.text);
}

void write_item(Packed_map_writer& w, const Hier_item& item) {
    std::string bocu1;
    navcore::navcore_Bocu1FromUnicode(item.text, bocu1);
    // The text length goes in this header, so the raw bytes follow without a prefix; a 3-byte text
    // with the second flag gives 3 << 4 | 8 = 56.
    w.write_varint32(std::uint32_t(bocu1.size()) << 4 | (item.second ? 8u : 0u));
    w.write_varint32(std::uint32_t(item.language + 1));
    w.write_raw(bocu1.data(), std::uint32_t(bocu1.size()));
    w.write_varint32(std::uint32_t(item.paths.size()));
    for (navcore::Obj_id path : item.paths)
        w.write_path_id(path);
}

}  // namespace

Bytes encode_hier_record(const Hier_record& r) {
    Byte_vector_stream stream;
    Packed_map_writer w(stream);
    w.write_varint32(1);
    w.write_varint32(r.value);
    w.write_varint32(std::uint32_t(r.links.size()));
    w.write_varint32(std::uint32_t(r.paths.size()));
    w.write_varint32(std::uint32_t(r.names.size()));
    w.write_varint32(std::uint32_t(r.tags.size()));
    w.write_varint32(0);
    w.write_varint32(std::uint32_t(r.items.size()));
    w.write_svarint32(r.point.x);
    w.write_svarint32(r.point.y);
    // Box corners are stored as offsets from the reference point, subtracted in 64 bits.
    w.write_svarint32(std::int32_t(std::int64_t(r.box.left) - r.point.x));
    w.write_svarint32(std::int32_t(std::int64_t(r.box.top) - r.point.y));
    w.write_svarint32(std::int32_t(std::int64_t(r.box.right) - r.point.x));
    w.write_svarint32(std::int32_t(std::int64_t(r.box.bottom) - r.point.y));
    for (const Hier_link& link : r.links) {
        w.write_hier_obj_id(link.object);
        w.write_varint32(link.kind);
    }
    for (navcore::Obj_id path : r.paths)
        w.write_path_id(path);
    for (const Hier_name& name : r.names)
        write_name(w, name);
    for (std::uint32_t tag : r.tags)
        w.write_varint32(tag);
    for (const Hier_item& item : r.items)
        write_item(w, item);
    return stream.take(w.tell());
}

}  // namespace map_writer
