// SPDX-License-Identifier: GPL-3.0-or-later
#include "detection.h"

#include "delimited_text.h"
#include "format_common.h"
#include "sound.h"
#include "text_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Decides which format a path is read as and which file is then opened. detect asks its sources in
// a fixed order: a forced format, a WFDB header beside the path, the leading bytes, the extension,
// and last an attempt to open the file as sound. The first clear answer wins, but content that is
// merely csv gives way to a known extension. contentFormat judges bytes its caller supplies, so it
// touches no file. No state is kept between calls.
bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string withoutExtension(const std::string& path) {
    return path.substr(0, path.size() - lowerExtension(path).size());
}

// The header of the WFDB record that `path` names (the .hea itself, the record name, or one of
// its .dat files), or "" when it names none.
std::string wfdbHeader(const std::string& path) {
    const std::string ext = lowerExtension(path);
    if (ext == ".hea")
        return path;
    // A record name counts only when no regular file has that very path; an existing "rec" beside
    // "rec.hea" is judged by its own content.
    if (!isRegularFile(path) && isRegularFile(path + ".hea"))
        return path + ".hea";
    if (ext == ".dat" && isRegularFile(withoutExtension(path) + ".hea"))
        return withoutExtension(path) + ".hea";
    return "";
}

// The first line of `text` that holds more than white space (all of it when it has no line end).
std::string_view firstLine(std::string_view text) {
    size_t p = 0;
    while (p < text.size()) {
        size_t end = text.find('\n', p);
        if (end == std::string_view::npos)
            end = text.size();
        // '\n' is left out of the set, so on a blank line the search stops at `end` and the test
        // fails. "\n \n12 3\n" gives "12 3".
        if (text.find_first_not_of(" \t\r\v\f", p) < end)
            return text.substr(p, end - p);
        p = end + 1;
    }
    return text;
}

// The lookup is dereferenced at once, so `name` must be in the format table.
const RecordingFormat& named(const char* name) {
    return *findRecordingFormat(name);
}

const RecordingFormat* byExtension(const std::string& ext) {
    if (ext.empty())
        return nullptr;
    for (const RecordingFormat& f : recordingFormats())
        if (std::find(f.extensions.begin(), f.extensions.end(), ext) != f.extensions.end())
            return &f;
    return nullptr;
}

} // namespace

bool columnChosen(const RecordingChoice& choice) {
    return !choice.channel.empty() || !choice.timeColumn.empty() || choice.decimalComma ||
           choice.skipRows > 0;
}

const RecordingFormat* contentFormat(std::string_view start, bool columnChosen) {
    // Table order decides when several formats would accept the same bytes; entries without a
    // recogniser are passed over.
    for (const RecordingFormat& f : recordingFormats())
        if (f.recognise && f.recognise(start))
            return &f;
    if (!start.empty() && start.find('\0') == std::string_view::npos) {
        // The mark's three bytes are not signal text and would turn a plain list of numbers into
        // csv.
        if (hasByteOrderMark(start))
            start.remove_prefix(3);
        // Only one line is judged: "1 2 3" gives text, "1,2,3" gives csv because of its commas.
        return looksLikeSignalText(firstLine(start)) && !columnChosen ? &named("text")
                                                                      : &named("csv");
    }
    return nullptr;
}

Detected detect(const std::string& path, const RecordingChoice& choice) {
    if (!choice.format.empty()) {
        const RecordingFormat* forced = findRecordingFormat(choice.format);
        if (!forced)
            throw RecordingError("'" + choice.format + "' is not a format that is read; the " +
                                 "formats are " + recordingFormatNames(" and "));
        if (std::string(forced->name) == "wfdb") {
            const std::string header = wfdbHeader(path);
            if (header.empty())
                throw RecordingError(
                    "names no WFDB record: there is no header file " +
                    (lowerExtension(path) == ".dat" ? withoutExtension(path) : path) + ".hea");
            return {forced, header};
        }
        return {forced, path};
    }
    // This comes before any reading because `path` may be a bare record name with no file behind
    // it.
    if (const std::string header = wfdbHeader(path); !header.empty())
        return {&named("wfdb"), header};
    const std::string ext = lowerExtension(path);
    const std::string start = head(path, 65536);
    if (start.empty())
        throw RecordingError("is empty: it holds no samples");
    const RecordingFormat* extension = byExtension(ext);
    if (const RecordingFormat* content = contentFormat(start, columnChosen(choice)))
        // Text that is not the window's is delimited text unless the extension says otherwise.
        if (std::string(content->name) != "csv" || !extension)
            return {content, path};
    if (extension)
        return {extension, path};
    if (opensAsSound(path))
        return {&named("sound"), path};
    throw RecordingError("this file is in none of the formats that are read (" +
                         recordingFormatNames(", ") + "); choose one with --format");
}
