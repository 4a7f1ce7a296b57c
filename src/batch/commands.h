// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The commands of tarvex-batch. Each takes its arguments after the command's name, writes
// results to `out` and messages to `err`, and returns the exit status: 0 when every file
// succeeded, 1 when one failed. They throw UsageError for a command line that cannot be run,
// before anything is written.

#include "progress.h"

#include <iosfwd>
#include <string>
#include <vector>

struct BatchStreams {
    std::ostream& out;
    std::ostream& err;
    int stdinFd;                // what "-" reads
    ProgressStyle showProgress; // on a terminal, or as lines with --progress
};

int denoise(const std::vector<std::string>& args, const BatchStreams& io);
int scalogram(const std::vector<std::string>& args, const BatchStreams& io);
int extract(const std::vector<std::string>& args, const BatchStreams& io);
