#pragma once
// Encodes the dataset metadata record that starts at page 7 of a map
// database: its languages, layers, name classes and hierarchy tags, each
// under the index that the database's records use for it.
//
// Record (varints; texts are prefixed BOCU-1):
//   format 1, language count, layer count, name class count, tag count
//   languages:    index, name (a locale name such as "en_US")
//   layers:       index, type (1 map, 2 road network, 3 poi), name
//   name classes: index, 0, name, entry count, entries of
//                 (language index, full prefix, brief prefix, full suffix,
//                 brief suffix, fifth text)
//   tags:         index, types (1 layer, 2 name class, 4 item), name,
//                 name count a, keyword count b, layer count c,
//                 a x (language index, localized name), b keyword texts,
//                 c layer indexes

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "byte_vector_stream.h"

namespace map_writer {

struct Dataset_language {
    std::uint32_t index = 0;
    std::string name;
};

struct Dataset_layer {
    std::uint32_t index = 0;
    std::uint32_t type = 1;
    std::string name;
};

struct Dataset_name_class {
    std::uint32_t index = 0;
    std::string name;
    // Per language index: full prefix, brief prefix, full suffix, brief suffix, fifth text.
    std::vector<std::pair<std::uint32_t, std::array<std::string, 5>>> entries;
};

struct Dataset_hier_tag {
    std::uint32_t index = 0;
    std::uint32_t types = 1;
    std::string name;
    std::vector<std::pair<std::uint32_t, std::string>> names;  // language index, text
    std::vector<std::string> keywords;
    std::vector<std::uint32_t> layers;
};

struct Dataset_metadata {
    std::vector<Dataset_language> languages;
    std::vector<Dataset_layer> layers;
    std::vector<Dataset_name_class> name_classes;
    std::vector<Dataset_hier_tag> hier_tags;
};

Bytes encode_dataset_metadata(const Dataset_metadata& metadata);

}  // namespace map_writer
