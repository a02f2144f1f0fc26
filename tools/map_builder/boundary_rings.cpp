/*
 * Assembles boundary rings from member ways. Lines with fewer than two nodes are dropped, and open
 * lines are joined end to end on shared node ids until no pair meets. Closed chains become outer
 * rings, and a single leftover open line is closed by repeating its first point.
 */
#include "boundary_rings.h"

#include <algorithm>

namespace map_builder {

namespace {

void reverse(Way_line& line) {
    std::reverse(line.ids.begin(), line.ids.end());
    std::reverse(line.points.begin(), line.points.end());
}

// Appends b to a when they meet at a's end (b turned round when needed).
bool join_at_end(Way_line& a, Way_line& b) {
    // If b ends where a ends, turning b round makes its first node the shared one.
    if (a.ids.back() == b.ids.back())
        reverse(b);
    if (a.ids.back() != b.ids.front())
        return false;
    // Skips b's first node, which a already ends with.
    a.ids.insert(a.ids.end(), b.ids.begin() + 1, b.ids.end());
    a.points.insert(a.points.end(), b.points.begin() + 1, b.points.end());
    return true;
}

// At least four ids with the first repeated, e.g. A B C A, so a closed line has three distinct
// nodes.
bool closed(const Way_line& line) { return line.ids.size() >= 4 && line.ids.front() == line.ids.back(); }

// Joins lines that share end nodes until no two do.
std::vector<Way_line> chains_of(std::vector<Way_line> lines) {
    bool joined = true;
    while (joined) {
        joined = false;
        // The scan restarts after every join because erasing b shifts the indices; the outer loop
        // ends after a full pass with no join.
        for (std::size_t a = 0; a < lines.size() && !joined; ++a) {
            if (closed(lines[a]))
                continue;
            for (std::size_t b = 0; b < lines.size() && !joined; ++b) {
                if (a == b || closed(lines[b]))
                    continue;
                if (!join_at_end(lines[a], lines[b])) {
                    // Reversing a tries its other end; join_at_end already tried both ends of b.
                    reverse(lines[a]);
                    if (!join_at_end(lines[a], lines[b]))
                        continue;
                }
                lines.erase(lines.begin() + std::ptrdiff_t(b));
                joined = true;
            }
        }
    }
    return lines;
}

std::size_t distinct_points(const Segment& ring) {
    std::vector<std::pair<std::int32_t, std::int32_t>> points;
    for (World_point p : ring.points)
        points.emplace_back(p.x, p.y);
    std::sort(points.begin(), points.end());
    // Counts distinct coordinates, so the repeated closing point counts once.
    return std::size_t(std::unique(points.begin(), points.end()) - points.begin());
}

}  // namespace

std::vector<Segment> boundary_rings(std::vector<Way_line> lines) {
    lines.erase(std::remove_if(lines.begin(), lines.end(), [](const Way_line& l) { return l.ids.size() < 2; }),
                lines.end());
    std::vector<Segment> rings;
    std::vector<Way_line> open;
    for (Way_line& chain : chains_of(std::move(lines))) {
        if (closed(chain))
            rings.push_back({seg_outer_ring, std::move(chain.points)});
        else
            open.push_back(std::move(chain));
    }
    // With more than one open line, even the closed rings already found are dropped.
    if (open.size() > 1)
        return {};
    if (open.size() == 1) {
        Segment ring{seg_outer_ring, std::move(open.front().points)};
        ring.points.push_back(ring.points.front());
        // A two-point line A B closes to A B A, which has only two distinct points and is refused.
        if (distinct_points(ring) < 3)
            return {};
        rings.push_back(std::move(ring));
    }
    return rings;
}

}  // namespace map_builder
