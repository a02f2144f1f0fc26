/*
 * Creates a render context's pipeline state on first request, with its point and segment buffers
 * pre-reserved, and returns the same object to every later caller on that context.
 */
#include "navcore_pipeline_state.h"

namespace navcore {

Pipeline_state::Pipeline_state() {
    point_buffer.reserve(reserved_points);
    segment_buffer.reserve(reserved_points);
}

Pipeline_state& pipeline_state(Render_context& context) {
    if (!context.pipeline_)
        context.pipeline_.reset(new Pipeline_state);
    return static_cast<Pipeline_state&>(*context.pipeline_);
}

}  // namespace navcore
