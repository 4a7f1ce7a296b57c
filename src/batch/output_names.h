// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where the results of tarvex-batch go, and the refusal of runs whose results would collide.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The result for `input`: in `folder` when given, else beside the input, named after the input's
// stem followed by `suffix` ("run1.wav" with ".reco.wav": "run1.reco.wav").
std::filesystem::path resultPath(const std::string& input, const std::optional<std::string>& folder,
                                 const std::string& suffix);

// Two inputs whose results would have one name (a/run.txt and b/run.txt with -o, run.txt and
// run.dat, or d/run.txt and l/run.dat with l a link to d) would have the second silently replace
// the first: throws UsageError naming both. Folders are compared canonically, through links.
// `targets[i]` is the result of `files[i]`.
void refuseSharedTargets(const std::vector<std::string>& files,
                         const std::vector<std::filesystem::path>& targets);

struct RecordingChoice;

// The ending of denoise's result for `input` ("-": standard input): ".reco.txt", or with
// `sameFormat` ".reco" and the extension of the input's own format (".reco.wav", ".reco.edf").
// Throws RecordingError when the input's format has no writer or the file cannot be read.
std::string resultSuffix(const std::string& input, const RecordingChoice& choice, bool sameFormat);

// The bytes of the result `values` for `input`: the window's text format, or with `sameFormat`
// the input's own format with the chosen channel replaced by `values` (which then has the
// channel's length). Throws RecordingError when the input's format cannot hold them.
std::string resultBytes(const std::string& input, const RecordingChoice& choice, bool sameFormat,
                        const std::vector<double>& values);
