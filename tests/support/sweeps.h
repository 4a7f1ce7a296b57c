// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Numeric sweeps in two forms. The normal tree runs every case; the sanitizer trees, where the
// same code runs several times slower and what is looked for is a bad access rather than a wrong
// number, define TARVEX_SHORT_SWEEPS and run the short form: every code path of the full sweep
// still taken, without the repeats at larger sizes and with the slow reference sums thinned out.

#include <vector>

#ifdef TARVEX_SHORT_SWEEPS
constexpr bool kShortSweeps = true;
#else
constexpr bool kShortSweeps = false;
#endif

// `full` in the normal tree, `shortForm` (a subset of it) in the sanitizer trees.
template <typename T> std::vector<T> sweep(std::vector<T> full, std::vector<T> shortForm) {
    return kShortSweeps ? shortForm : full;
}
