// The application's icon, drawn in code: a square with curved corners in the
// page's primary colour #D6336C, an upright white document sheet with its top
// right corner folded, pale pink lines across its upper half, and a round
// seal with a check mark at its lower right. Any size; 8-bit RGBA, row by row
// from the top, not premultiplied.
#pragma once

#include <cstdint>
#include <vector>

namespace selvaro_tools {

std::vector<std::uint8_t> draw_icon(int size);

}  // namespace selvaro_tools
