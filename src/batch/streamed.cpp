// SPDX-License-Identifier: GPL-3.0-or-later
#include "streamed.h"

// Turns each pass number and count into a labelled step callback, testing for a lone pass before
// the number.
PassProgress passProgress(TerminalProgress& progress) {
    return [&progress](int pass, int passes) {
        if (passes == 1)
            return progress.step("reconstructing");
        return progress.step(pass == 1 ? "pass 1 of 2: largest coefficient"
                                       : "pass 2 of 2: reconstructing");
    };
}
