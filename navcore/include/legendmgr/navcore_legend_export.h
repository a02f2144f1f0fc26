#pragma once
// The legend export of the main map pass: after a run of geometry is drawn,
// each visible point becomes a point label, the run's polylines one label
// along chains cut from them, and each polygon run a label at the centre of
// its ring with the largest perimeter. Texts equal to the street the vehicle
// is on are left out, and each text gets at most two point or area labels.
// A label whose text is not valid UTF-8 is skipped with a warn line.

namespace navcore {

class Arranger;
class Render_context;

// Reads the context's output paths, label text, label style and packets.
void export_point_object(Render_context& context, Arranger& arranger);

}  // namespace navcore
