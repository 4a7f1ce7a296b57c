// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Messages about one input of tarvex-batch: a file, or "-" for standard input.

#include "setting_words.h"

#include <filesystem>
#include <string>

// "tarvex-batch: NAME: TEXT" on one line, the line breaks of `text` turned into blanks. Bytes of
// NAME or TEXT that could drive a terminal are left for printable() (names.h) to escape.
std::string fileMessage(const std::string& path, std::string text);

// Whether both paths name one existing file.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);
