// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// tarvex-batch run in this process, its exit code and both streams kept: for the tests of any
// framework (no Qt header here).

#include "batch.h"

#include <sstream>
#include <string>
#include <vector>

struct BatchRun {
    int code;
    std::string out, err;
};

inline BatchRun batch(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = runBatch(args, out, err);
    return {code, out.str(), err.str()};
}
