// The default window icon, drawn by tools/draw_icon at build time.
#pragma once

#include "framework/manifest.h"

namespace selvaro {

// 32x32, 8-bit RGBA, 4096 bytes in constant data.
fw::Icon default_window_icon();

}  // namespace selvaro
