// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The signal of one input of tarvex-batch: a file, or "-" for standard input.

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

// Reads and checks the signal of `path` ("-": the descriptor `stdinFd`), refusing one too long
// for this machine's memory.
InputSignal readInput(const std::string& path, int stdinFd);

// "tarvex-batch: NAME: TEXT" on one line, the line breaks of `text` turned into blanks. Bytes of
// NAME or TEXT that could drive a terminal are left for printable() (names.h) to escape.
std::string fileMessage(const std::string& path, std::string text);

// Whether both paths name one existing file.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);
