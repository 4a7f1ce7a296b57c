// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The choices of an exported scalogram that tarvex-batch and the Python module both take: its
// colour map by name (the drawing's index, scalogram_drawing.h), its image format, and the range
// of its size in pixels.

#include <optional>
#include <string>

// The sides of an exported image, in pixels.
inline constexpr int kSmallestImageSide = 16, kLargestImageSide = 20000;

// The colour maps by name, as a sentence lists them.
inline const char* const kColorMapNames = "alpha, hue, rgb or heat";

// The colour map called `name` ("alpha", "hue", "rgb", "heat") as ScalogramStyle::colorMap
// takes it; none for another name.
std::optional<int> colorMapNamed(const std::string& name);

// The colour map of a scalogram when none is asked for: with a sampling rate (> 0), the
// amplitude view, "heat", whose lightness rises with the value so that weak rows stay visible
// beside strong ones; without one, the window's picture and its "alpha".
int defaultColorMap(double rate);

// Whether the export writes images of `format` ("png", "svg", "pdf"; lower case).
bool isImageFormat(const std::string& format);

// The image format a file name asks for by its extension, in lower case ("run.SVG": "svg"); an
// empty string when the extension names none.
std::string imageFormatOfName(const std::string& name);
