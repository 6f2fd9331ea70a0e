#pragma once

#include <span>

#include "widgets/core.h"

namespace mireloft {

// A dashed line from a to b: dashes of `dash` separated by `gap`, starting with a dash at a.
void dashed_line(ImDrawList* dl, ImVec2 a, ImVec2 b, float width, Color color, float dash, float gap);

// A frame with corner radius 12 and a 1.5 wide line: dashed straight sides (dashes 6,
// gaps 5) and solid quarter arcs at the corners.
void dashed_rounded_rect(ImDrawList* dl, const ImRect& rect, Color color);

// A rectangle shaded diagonally from `first` (top left) to `second` (bottom right).
void gradient_rect(ImDrawList* dl, const ImRect& rect, Color first, Color second);

// A disc shaded from `top` at its top to `bottom` at its bottom: a fan of 48 triangles.
void circle_mesh(ImDrawList* dl, ImVec2 centre, float radius, Color top, Color bottom);

struct SparkSeries {
  std::span<const double> values;
  Color color;
};

// A small line chart: every series on one scale (its largest value, at least 1), each an
// area fading down to the bottom edge under a 1.5 wide line. Allocates width x height.
Response sparkline(float width, float height, std::span<const SparkSeries> series);

}  // namespace mireloft
