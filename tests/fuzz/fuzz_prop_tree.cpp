// Fuzzes the reading of "default.props": any text gives either a record or
// a conversion error (a std::exception), never a crash, and every field of
// the sections read stays readable afterwards.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "navcore_prop_tree.h"

namespace {

template <class Packet>
void touch_tree(const Packet& packet, std::size_t& sum) {
    sum += packet.packet_name.get().size() + packet.viewmodes.get().size();
    for (const auto& child : packet.children)
        touch_tree(*child, sum);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    navcore::Product_props props;
    try {
        navcore::read_json_properties(std::string(reinterpret_cast<const char*>(data), size), props);
    } catch (const std::exception&) {
    }
    std::size_t sum = 0;
    touch_tree(props.layer_display, sum);
    touch_tree(props.display_mode, sum);
    sum += props.layer_display.point_marker_image.get().size_bytes();
    if (sum == static_cast<std::size_t>(-1))
        std::abort();
    return 0;
}
