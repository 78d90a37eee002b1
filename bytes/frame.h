// The sizes every layer shares: the mode 13h frame (one byte a pixel, the
// visible rows at the start of its 64 KiB segment) and a flat (its pixels
// row by row), and Hexen's 640 x 480 start-up screen.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ombrelle {

inline constexpr size_t kFrameBytes = 65536;
inline constexpr uint32_t kFrameWidth = 320;
inline constexpr uint32_t kFrameHeight = 200;
inline constexpr size_t kVisibleBytes = size_t{kFrameWidth} * kFrameHeight;
inline constexpr uint32_t kFlatSide = 64;
inline constexpr uint32_t kFlatBytes = kFlatSide * kFlatSide;
inline constexpr uint32_t kPlanarScreenWidth = 640;
inline constexpr uint32_t kPlanarScreenHeight = 480;

}  // namespace ombrelle
