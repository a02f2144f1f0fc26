// Marker images decoded from arbitrary bytes: every input either decodes or
// throws E_libpng_error, without a crash, a read past the input or a leak.

#include <cstddef>
#include <cstdint>

#include "navcore_exceptions.h"
#include "navcore_png_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const navcore::shared_ptr<navcore::Sr_img> image = navcore::read_png(data, size);
        if (image->size_bytes() != std::size_t(image->m_width) * image->m_height * 4)
            __builtin_trap();
    } catch (const navcore::E_libpng_error&) {
    }
    return 0;
}
