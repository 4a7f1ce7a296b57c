// SPDX-License-Identifier: GPL-3.0-or-later
#include "output_names.h"

#include "arguments.h"
#include "input.h"
#include "names.h"

#include "recording.h"
#include "signal_file.h"

namespace fs = std::filesystem;

// Decides where a result goes, what its name ends in and which bytes it holds. resultSuffix gives
// the ending that resultPath joins to the input's stem, and refuseSharedTargets compares the
// finished paths. resultBytes builds the content, choosing the format by the same test as
// resultSuffix.
fs::path resultPath(const std::string& input, const std::optional<std::string>& folder,
                    const std::string& suffix) {
    const fs::path in(input);
    // The stem loses just the last extension: "a/run.v2.dat" with ".reco.txt" becomes
    // "a/run.v2.reco.txt".
    return (folder ? fs::path(*folder) : in.parent_path()) / (in.stem().string() + suffix);
}

void refuseSharedTargets(const std::vector<std::string>& files,
                         const std::vector<fs::path>& targets) {
    // Folders are compared through their links (d/run.txt and l/run.dat with l a link to d); one
    // that cannot be examined (its input will fail to be read) by its lexical path.
    std::vector<fs::path> normal;
    for (const fs::path& t : targets) {
        std::error_code error;
        fs::path key = canonicalTarget(t, error);
        if (error)
            key = t.lexically_normal();
        normal.push_back(key);
    }
    // Each pair is tested once. Besides equal keys, sameFile catches existing targets that are one
    // file under two names, such as hard links.
    for (size_t i = 0; i < files.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (normal[i] == normal[j] || sameFile(targets[i], targets[j]))
                throw UsageError{files[j] + " and " + files[i] + " would both be written to " +
                                 targets[i].string()};
}

std::string resultSuffix(const std::string& input, const RecordingChoice& choice, bool sameFormat) {
    if (!sameFormat || input == "-")
        return ".reco.txt";
    return ".reco" + recordingExtension(input, choice);
}

std::string resultBytes(const std::string& input, const RecordingChoice& choice, bool sameFormat,
                        const std::vector<double>& values) {
    // Keep this condition equal to the one in resultSuffix, or the content would not match the
    // file's ending.
    if (!sameFormat || input == "-")
        return formatSignalText(values.data(), values.size());
    return writeLikeRecording(input, choice, values);
}
