// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch.h"
#include "wavelet.h"

#include <iostream>
#include <unistd.h>

// Tunes the heap before the arguments are copied, then returns runBatch's result as the exit
// status.
int main(int argc, char** argv) {
    tuneHeapForLongSignals();
    const std::vector<std::string> args(argv + 1, argv + argc);
    return runBatch(args, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
}
