#pragma once
// The route drawn over the map: each call walks one stretch of the route
// (a Route_segment_range) and feeds its geometry through the geometry stages
// into the sinks that the route-highlight packet sets up for the pass (1:
// frame, 0: body). The render pass calls it four times: the part ahead and
// the done part as frames, then both as bodies, so both frames lie under
// both bodies and the done part over the part ahead on each level.

#include <string>
#include <unordered_set>

#include "navcore_obj_id.h"
#include "navcore_route_range.h"

namespace navcore {

class Render_context;

// Segments on a map path are read from the map only when their page is one
// of query_pages (the pages of the pass's visible path query; may be null)
// or their box may be seen. Geometry goes to the sinks in batches of at
// least 1024 line vertices and once at the end. Nothing is walked when
// neither the named packet nor "special:Route highlight" has settings for
// the pass.
void render_route_highlight(Render_context& context, Route_segment_range range, int pass,
                            const std::string& packet, const std::unordered_set<Page_id>* query_pages);

}  // namespace navcore
