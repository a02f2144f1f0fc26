/*
 * Serializes Dataset_metadata into one record through a Packed_map_writer over a growing byte
 * vector, writing all four counts first and then each list in the same order as the counts.
 */
#include "dataset_record_writer.h"

#include "navcore_packed_map_writer.h"

namespace map_writer {

Bytes encode_dataset_metadata(const Dataset_metadata& m) {
    Byte_vector_stream stream;
    navcore::Packed_map_writer w(stream);
    w.write_varint32(1);
    w.write_varint32(std::uint32_t(m.languages.size()));
    w.write_varint32(std::uint32_t(m.layers.size()));
    w.write_varint32(std::uint32_t(m.name_classes.size()));
    w.write_varint32(std::uint32_t(m.hier_tags.size()));
    for (const Dataset_language& l : m.languages) {
        w.write_varint32(l.index);
        w.write_string(l.name);
    }
    for (const Dataset_layer& l : m.layers) {
        w.write_varint32(l.index);
        w.write_varint32(l.type);
        w.write_string(l.name);
    }
    for (const Dataset_name_class& c : m.name_classes) {
        w.write_varint32(c.index);
        w.write_varint32(0);
        w.write_string(c.name);
        w.write_varint32(std::uint32_t(c.entries.size()));
        // Each entry is its language index followed by all five texts; the array's fixed size
        // means no text count is written.
        for (const auto& entry : c.entries) {
            w.write_varint32(entry.first);
            for (const std::string& text : entry.second)
                w.write_string(text);
        }
    }
    for (const Dataset_hier_tag& t : m.hier_tags) {
        w.write_varint32(t.index);
        w.write_varint32(t.types);
        w.write_string(t.name);
        // All three counts come before the three lists, so the lists follow in the order names,
        // keywords, layers to match them.
        w.write_varint32(std::uint32_t(t.names.size()));
        w.write_varint32(std::uint32_t(t.keywords.size()));
        w.write_varint32(std::uint32_t(t.layers.size()));
        for (const auto& name : t.names) {
            w.write_varint32(name.first);
            w.write_string(name.second);
        }
        for (const std::string& keyword : t.keywords)
            w.write_string(keyword);
        for (std::uint32_t layer : t.layers)
            w.write_varint32(layer);
    }
    // The stream grows in 256-byte chunks, so the vector is cut back to the writer's position.
    return stream.take(w.tell());
}

}  // namespace map_writer
