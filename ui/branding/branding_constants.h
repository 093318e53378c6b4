#pragma once

#include <array>
#include <cstdint>

// Build-time choices: -DCORVANE_SELECTED_VARIANT=0..6 and -DCORVANE_LOGO_SHOWN=n
// (CMake cache variables of the same names set them for the whole program).
#ifndef CORVANE_SELECTED_VARIANT
#define CORVANE_SELECTED_VARIANT 6
#endif
#ifndef CORVANE_LOGO_SHOWN
#define CORVANE_LOGO_SHOWN 1
#endif

namespace corvane {

// The device variants the program can carry. Parallel tables: variant n shows
// picture n and icon n. Entries are resource ids, used through their low 16 bits.
inline constexpr std::array<std::int32_t, 7> VariantPictureIds{164, 165, 160, 143, 175, 117, 183};
inline constexpr std::array<std::int32_t, 7> VariantIconIds{173, 147, 127, 175, 119, 116, 115};

// The variant this build shows.
inline constexpr std::int32_t SelectedVariant = CORVANE_SELECTED_VARIANT;
static_assert(SelectedVariant >= 0 && SelectedVariant < static_cast<std::int32_t>(VariantPictureIds.size()),
              "CORVANE_SELECTED_VARIANT names no variant");

// 1: the logo is drawn. 0: no logo, and the title line is widened over its place.
// Any other value: no logo, title line as laid out.
inline constexpr std::int32_t LogoShown = CORVANE_LOGO_SHOWN;

inline constexpr int LogoBitmapId = 174;

// A table entry as a resource id.
constexpr int ResourceId(std::int32_t entry) { return static_cast<int>(entry & 0xFFFF); }

}  // namespace corvane
