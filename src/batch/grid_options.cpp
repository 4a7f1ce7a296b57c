// SPDX-License-Identifier: GPL-3.0-or-later
#include "grid_options.h"

#include "arguments.h"

// Ties the settings library's rules to the command line. A caller offers each argument to
// readGridOption, which fills a GridChoice or declines, and runs checkGridOptions once all
// arguments are in, since its rules look at the whole choice. Library errors pass through asUsage
// and reach the caller as UsageError, worded with the table built here on first use.
const SettingWords& optionWords() {
    static const SettingWords words = [] {
        SettingWords w;
        w.program = "tarvex-batch";
        w.choice = {"--channel", "--column", "--time-column", "--decimal-comma"};
        w.threshold = "--threshold";
        w.thresholdValue = "--threshold-value";
        w.reference = "--reference";
        w.minScale = "--min-scale";
        w.maxScale = "--max-scale";
        w.automatic = "--threshold=auto";
        w.noise = "--noise";
        w.gridLength = "--grid-length";
        w.grid = "--grid";
        w.voices = "--voices";
        w.minFreq = "--min-freq";
        w.maxFreq = "--max-freq";
        w.logGrid = "--grid=log";
        w.rate = "--rate";
        w.from = "--from";
        w.to = "--to";
        w.orientation = "--orientation";
        w.variable = "--variable";
        w.format = "--format";
        w.size = "--size";
        w.textOutput = "--output-format=text";
        return w;
    }();
    return words;
}

bool readGridOption(ArgumentReader& r, GridChoice& o) {
    const std::string& a = r.current();
    if (a == "--grid-length") {
        const std::string v = r.value();
        asUsage([&] { o.length = gridLengthValue(v, optionWords()); });
    } else if (a == "--grid") {
        const std::string v = r.value();
        if (v != "linear" && v != "log")
            throw UsageError{a + " takes linear or log, not '" + v + "'"};
        // Assigned both ways, so a later "--grid linear" undoes an earlier "--grid log".
        o.logarithmic = v == "log";
    } else if (a == "--voices") {
        o.voices = parseWholeNumber(a, r.value(), kFewestVoices, kMostVoices);
    } else if (a == "--min-freq" || a == "--max-freq") {
        // One parse serves both bounds, and the option's name then picks the field. The bounds are
        // not compared here, as the other may still follow.
        const double f = parsePositiveNumber(
            a, r.value(), "a frequency, in Hz with a rate or in cycles per sample without");
        (a == "--min-freq" ? o.minFreq : o.maxFreq) = f;
    } else {
        // The value has not been read on this path, so the caller can try the option elsewhere.
        return false;
    }
    return true;
}

void checkGridOptions(const GridChoice& o) {
    asUsage([&] { checkGridChoice(o, optionWords()); });
}
