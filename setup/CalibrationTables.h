#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::size_t kStrobeTableSize = 150;
inline constexpr std::size_t kCameraRowSize = 11;

using StrobeTable = std::array<std::int64_t, kStrobeTableSize>;
// Entry 0 is never set and never sent; entries 1 to 10 are the row's parameters 1 to 10.
using CameraRow = std::array<std::int64_t, kCameraRowSize>;

// Names that are not listed are no error: they give tables of zeros.
[[nodiscard]] StrobeTable strobeTable(std::string_view strobe);
[[nodiscard]] CameraRow cameraRow(std::string_view strobe, std::string_view camera);
