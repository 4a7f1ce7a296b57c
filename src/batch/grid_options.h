// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The command line's words for the settings (options), and the grid's options: --grid-length,
// --grid, --voices, --min-freq, --max-freq, read into the settings library's GridChoice.

#include "grid_choice.h"
#include "setting_words.h"

#include <string>

class ArgumentReader;

// The words of tarvex-batch's messages: its options, and "tarvex-batch" before a file's name.
const SettingWords& optionWords();

// Runs `check` (a rule of the settings library) and turns its SettingError into the UsageError of
// a command line that cannot be run.
template <typename Check> void asUsage(Check&& check);

// When the current option of `r` is a grid option, reads its value into `o` and returns true;
// otherwise returns false and leaves both alone. Throws UsageError for a value that can never be
// right (--grid other than linear or log, --voices outside its range, a frequency that is not a
// positive number, a grid length that is neither samples nor a time).
bool readGridOption(ArgumentReader& r, GridChoice& o);

// checkGridChoice over the options; throws UsageError.
void checkGridOptions(const GridChoice& o);

#include "arguments.h"

template <typename Check> void asUsage(Check&& check) {
    try {
        check();
    } catch (const SettingError& e) {
        throw UsageError{e.message};
    }
}
