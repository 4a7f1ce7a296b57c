// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The memory budget of tarvex-batch and the Python module: what each command holds at its peak for
// a signal of n samples, the longest signal (and, for the window's grid, the largest --grid-length;
// for a scalogram, the largest --size) that fits in what the system has left, and the refusal that
// names them. Every command asks here before it reads (how far reading may go) and before it
// computes (whether the signal read fits); no other file of the front ends counts bytes. Refusals
// name the settings in the caller's words.

#include "frame_grid.h"
#include "setting_words.h"
#include "stream_grid.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The shape of one command's work, which decides its memory beside the signal's length.
struct MemoryPlan {
    enum class Command { Denoise, Scalogram, Extract };
    Command command = Command::Denoise;
    uint64_t gridLength = 0;        // denoise, scalogram: the grid's length; 0: the whole signal's
    StreamGrid logGrid;             // denoise, scalogram: a logarithmic grid (ratio > 0) instead
    int width = 0, height = 0;      // scalogram: the image, in pixels
    bool exact = false;             // extract and denoise --exact: 17 digits a sample
    std::optional<FrameGrid> frame; // denoise: the threshold from the noise, with this frame

    static MemoryPlan denoise(uint64_t gridLength);
    static MemoryPlan scalogram(uint64_t gridLength, int width, int height);
    static MemoryPlan extract(bool exact);
};

// `plan` with the grid that gridFor (grid_choice.h) made: the window's grid of a length of its
// own (`fixedLength`: --grid-length, --reference) or of the whole signal, or a logarithmic grid.
MemoryPlan withGrid(MemoryPlan plan, const StreamGrid& grid, bool fixedLength);

// `plan` denoising with the threshold from the noise over `frame` (frame_denoise.h).
MemoryPlan withFrame(MemoryPlan plan, const FrameGrid& frame);

// Bytes the command holds at its peak for n samples, the samples included: for denoise the
// result as doubles and as text (its lines as extract's) and the streamed working set; for a
// scalogram the coefficient image (a row per scale of at most `width` doubles), the drawing (16
// bytes a pixel: the 4-byte raster, the plot's own image of the same size, and the encoded file as
// it grows) and the streamed working set; with the threshold from the noise, the result as
// doubles and as text, the noise's estimate (n doubles) and the frame's working set; for extract
// the text (13 bytes a line, 25 with `exact`). Estimates from above.
uint64_t commandBytes(const MemoryPlan& plan, uint64_t n);

// The largest v in [lo, hi] for which fits(v) holds and holds as well at every length of the
// ladder below it (v - 1, v - 2, v - 4, ... down to lo), given that fits(lo) holds and lo <= hi:
// where fits holds up to a point and not beyond, that point. About 2 log2(hi - lo) calls of fits
// where it is so; a few times more where it is not.
uint64_t largestThatFits(uint64_t lo, uint64_t hi, const std::function<bool(uint64_t)>& fits);

// How many samples reading may take for `plan` in `availableBytes` before any is held: the
// longest signal whose run fits on the plan's grid where its length is fixed (gridLength > 0:
// the reference piece's, or --grid-length known before reading), else on the smallest grid, and,
// for a scalogram, at the smallest size, so that reading stops only where no --grid-length or
// --size would help (the grid is known only once the recording's rate is). With `pieceAsked`
// (--from, --to) the run needs only the piece, checked once it is cut: reading may take as many
// samples as their doubles fit. May be 0.
uint64_t readingLimit(const MemoryPlan& plan, uint64_t availableBytes, bool pieceAsked = false);

// Empty when the run of `plan` over `samples` samples already read fits in `availableBytes`
// (what the system still has, beside the samples held; with `samplesHeld` false, the samples are
// not held yet and their doubles count against availableBytes too, and the length named as
// fitting leaves room for the caller's own array of doubles as well); else the refusal for the
// user, in lines ('\n'), without the file's name: the length that fits (its need, with 1/128 to
// spare for what a run of it holds beside its need when it is checked, fits in what this run has
// beside this signal's samples, and so does that of each length on largestThatFits's ladder below
// it), and, where another choice would make this signal fit, that choice (--grid-length=L or less
// for the window's grid, --size=WxH or smaller for a scalogram at the same proportions).
std::string memoryRefusal(const MemoryPlan& plan, uint64_t samples, uint64_t availableBytes,
                          const SettingWords& words, bool samplesHeld = true);

// The refusal for an input refused before it was held as longer than `longest` samples (the
// reading limit): `samples` is its length where the file gives it, 0 when reading stopped once it
// held more than `longest`. The length it names as fitting is shorter than `longest` by the
// spare that memoryRefusal's named lengths keep (1/128 of the need), taken from the need of
// `longest` samples: a file of that length is read and passes the check where this one was
// stopped.
std::string readingStoppedText(const MemoryPlan& plan, const SettingWords& words, uint64_t longest,
                               uint64_t samples = 0);
