// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The names of tarvex-batch's streamed passes (streamed_denoise.h), as its progress shows them.

#include "progress.h"
#include "streamed_denoise.h"

// The progress of streamedDenoise's passes on `progress`, each named as the user sees it:
// "pass 1 of 2: largest coefficient", "pass 2 of 2: reconstructing", or "reconstructing" alone.
// Valid while `progress` lives.
PassProgress passProgress(TerminalProgress& progress);
