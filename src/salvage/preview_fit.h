// How an embedded picture lies on the main picture: turned to the main picture's stored
// orientation, and the part of it (without letterbox or pillarbox bars) that shows the scene.
#pragma once

#include <vector>

#include "enhance/jpeg_reader.h"
#include "enhance/resample.h"

namespace kz::salvage {

struct PreviewPlacement {
  enhance::Plane8 picture;       // the embedded picture, turned
  enhance::SourceWindow window;  // the part of picture that covers the whole main picture
};

// The placements worth trying for an embedded picture on a width x height main picture whose
// Exif orientation is orientation, the likeliest first: turned only when its aspect is nearer the
// main picture's turned than as stored (the way the orientation tag says a viewer shows it
// first), and cut to the main picture's aspect where bars of one colour fill the excess (else
// stretched first, as cameras that squash their thumbnails do). Throws only std::bad_alloc.
std::vector<PreviewPlacement> PlacePreview(const enhance::Plane8& preview, int width, int height,
                                           int orientation);

// The picture turned a quarter clockwise (turns 1) or anticlockwise (turns -1).
enhance::Plane8 QuarterTurn(const enhance::Plane8& picture, int turns);

}  // namespace kz::salvage
