// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The signal of one input of tarvex-batch: a file, or "-" for standard input.

#include "memory_budget.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct InputSignal {
    std::vector<double> samples;
    // Empty on success; otherwise the whole message for the user: "run3.txt:12:5: '1,5' is not a
    // number" for a token that is not a number, else a fileMessage.
    std::string failure;
};

// The name an input goes by in messages: the path, or "<stdin>" for "-".
std::string inputName(const std::string& path);

// Reads the window's signal text from `path` ("-": the descriptor `stdinFd`, a leading UTF-8
// byte-order mark skipped), stopping once it
// holds more samples than the run of `plan` fits in the memory left (memory_budget.h), so that
// an endless input is refused rather than read to its end.
InputSignal readInput(const std::string& path, int stdinFd, const MemoryPlan& plan);

// "tarvex-batch: NAME: TEXT" on one line, the line breaks of `text` turned into blanks. Bytes of
// NAME or TEXT that could drive a terminal are left for printable() (names.h) to escape.
std::string fileMessage(const std::string& path, std::string text);

// Whether both paths name one existing file.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);
