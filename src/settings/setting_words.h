// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How a front end names the settings in its messages. The rules of this library are written
// once; their refusals are phrased with the caller's words: tarvex-batch names its options
// ("--threshold"), the Python module its keyword arguments ("threshold"). A message that shows a
// value writes the word, '=' and the value ("--from=2s", "start=2s").

#include "recording_types.h"

#include <cstdint>
#include <string>

struct SettingWords {
    // The program that speaks in messages about a file ("tarvex-batch: NAME: ..."); empty: the
    // message starts with the file's name.
    std::string program;
    ChoiceWords choice; // channel, column, time column, decimal comma
    std::string threshold, thresholdValue, reference, minScale, maxScale;
    std::string automatic; // the threshold set from the noise: "--threshold=auto"
    std::string noise;     // the noise's standard deviation
    std::string gridLength, grid, voices, minFreq, maxFreq;
    std::string logGrid; // the setting that asks for the logarithmic grid: "--grid=log"
    std::string rate, from, to, orientation, format;
    std::string variable;   // the variable of a MAT or HDF5 file
    std::string size;       // a scalogram's size in pixels
    std::string textOutput; // the setting that asks for the window's text as output
};

// A setting that can never be right, or settings that contradict each other: `message` is one
// sentence in the caller's words, without the program's or a file's name.
struct SettingError {
    std::string message;
};

// The name an input goes by in messages: the path, or "<stdin>" for "-".
std::string inputName(const std::string& path);

// "PROGRAM: NAME: TEXT" (or "NAME: TEXT" without a program) on one line: the line breaks of
// `text` turned into blanks, the window's advice to try another file left out. Bytes of NAME or
// TEXT that could drive a terminal are left for the caller to escape.
std::string fileMessage(const SettingWords& words, const std::string& path, std::string text);

// "NAME:LINE:COLUMN: TEXT", a place in a text file, as compilers write it.
std::string placeMessage(const std::string& path, uint64_t line, uint64_t column,
                         const std::string& text);

// The shortest text that reads back as `v` ("2.5", "0.1", "1e-07"), for values shown to users.
std::string shortestNumber(double v);

// Throws SettingError unless `rate` is a sampling rate: a positive finite number of Hz.
void checkRate(double rate, const SettingWords& words);

// The sentence refusing a rate that is not one, after the setting's word.
inline const char* const kRateExpected =
    "a sampling rate in samples per second (Hz), a positive number such as 250 or 44100";
