// SPDX-License-Identifier: GPL-3.0-or-later
#include "format_table.h"

#include "delimited_text.h"
#include "edf.h"
#include "format_common.h"
#include "mat.h"
#include "npy.h"
#include "signal_text_format.h"
#include "sound.h"
#include "wfdb.h"

#include <cstring>

namespace {

// Holds the single table that ties each recording format to its recogniser, extensions, readers
// and writer, and looks entries up by name. The small functions before the table test magic bytes
// or adapt readers and writers to the function pointer types of RecordingFormat. A null pointer in
// an entry means that the format lacks that ability, so callers must test for it before calling.
// lowerExtension serves both callers and the table's own csvExtension.
bool startsWith(std::string_view s, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return s.size() >= n && std::memcmp(s.data(), prefix, n) == 0;
}

bool isNpy(std::string_view start) {
    return startsWith(start, "\x93NUMPY");
}

// The text header counts only when its full 128 bytes are there, so a short text that begins with
// "MATLAB " is not taken for one.
bool isMat(std::string_view start) {
    // MATLAB's own header, or a plain HDF5 file (version 7.3 as other tools write it).
    return (start.size() >= 128 && startsWith(start, "MATLAB ")) ||
           startsWith(start, "\x89HDF\r\n\x1a\n");
}

bool isSound(std::string_view start) {
    // The comparison is exact in case, which is why "RIFF" and "riff" are both listed.
    for (const char* magic :
         {"RIFF", "RIFX", "RF64", "fLaC", "OggS", "FORM", ".snd", "caff", "riff", "Crea", "wvpk"})
        if (startsWith(start, magic))
            return true;
    return false;
}

Recording readNpyBytes(std::string bytes, const RecordingChoice& choice) {
    return parseNpy(bytes, choice);
}
// The writers that take bytes replace one channel after another in memory.
template <std::string (*rewrite)(std::string_view, const RecordingChoice&,
                                 const std::vector<double>&)>
std::string eachInTurn(const std::string& path, const RecordingChoice& choice,
                       const std::vector<ChannelValues>& channels) {
    // Each rewrite returns a complete file that is the input of the next, so several channels add
    // up; with no channels the file comes back as it was.
    std::string bytes = readWholeFile(path).str();
    for (const ChannelValues& c : channels) {
        RecordingChoice one = choice;
        one.channel = c.channel;
        // The new file is finished before it is assigned, so the view of the old bytes holds while
        // `rewrite` reads it.
        bytes = rewrite(bytes, one, c.values);
    }
    return bytes;
}

Recording readCsvBytes(std::string bytes, const RecordingChoice& choice) {
    return parseDelimitedText(bytes, choice);
}
// The input's own extension: ".tsv" stays ".tsv".
std::string csvExtension(const std::string& path) {
    const std::string ext = lowerExtension(path);
    // Cut from the path itself to keep the user's case: "a.TSV" gives ".TSV". This relies on
    // lowerExtension not changing the length.
    return ext.empty() ? ".csv" : path.substr(path.size() - ext.size());
}

std::string textExtension(const std::string&) {
    return ".txt";
}
std::string npyExtension(const std::string&) {
    return ".npy";
}
std::string edfExtension(const std::string& path) {
    // Decided by isBdf and not by the path's extension, since ".rec" names neither kind.
    return isBdf(path) ? ".bdf" : ".edf";
}

} // namespace

const std::vector<RecordingFormat>& recordingFormats() {
    // Built at the first call and kept until the program ends, so the pointers findRecordingFormat
    // returns stay valid. The fields are given by position: a new entry must follow the order of
    // RecordingFormat.
    static const std::vector<RecordingFormat> formats = {
        {"text",
         "text files",
         nullptr,
         {},
         readSignalTextFile,
         parseSignalTextBytes,
         rewriteSignalText,
         textExtension},
        {"csv",
         "delimited text files",
         nullptr,
         {},
         readDelimitedTextFile,
         readCsvBytes,
         eachInTurn<rewriteDelimitedText>,
         csvExtension},
        {"sound",
         "sound files",
         isSound,
         {".wav", ".wave", ".flac", ".ogg", ".oga", ".opus", ".aif", ".aiff", ".aifc", ".au",
          ".snd", ".caf", ".w64", ".rf64", ".voc", ".mp3"},
         readSound,
         readSoundBytes,
         rewriteSound,
         soundExtension},
        {"edf",
         "EDF files",
         looksLikeEdfHeader,
         {".edf", ".bdf", ".rec"},
         readEdf,
         nullptr,
         rewriteEdf,
         edfExtension},
        {"mat", "MAT files", isMat, {".mat"}, readMat, nullptr, nullptr, nullptr},
        {"wfdb", "WFDB records", nullptr, {".hea"}, readWfdbRecord, nullptr, nullptr, nullptr},
        {"npy",
         "NumPy files",
         isNpy,
         {".npy"},
         readNpyFile,
         readNpyBytes,
         eachInTurn<rewriteNpy>,
         npyExtension},
    };
    return formats;
}

const RecordingFormat* findRecordingFormat(const std::string& name) {
    for (const RecordingFormat& f : recordingFormats())
        if (name == f.name)
            return &f;
    return nullptr;
}

std::string recordingFormatNames(const std::string& last) {
    const auto& formats = recordingFormats();
    std::string out;
    for (size_t i = 0; i < formats.size(); ++i) {
        // `last` is inserted as it stands and must bring its own blanks: " and " ends the list
        // with "wfdb and npy".
        if (i > 0)
            out += i + 1 == formats.size() ? last : ", ";
        out += formats[i].name;
    }
    return out;
}

std::string lowerExtension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot in a folder's name or at the start of the file's name begins no extension:
    // "data.v2/rec" and "a/.edf" both give "".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot == (slash == std::string::npos ? 0 : slash + 1))
        return "";
    std::string ext = path.substr(dot);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return ext;
}
