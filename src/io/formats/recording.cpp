// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording.h"

#include "delimited_text.h"
#include "edf.h"
#include "format_common.h"
#include "mat.h"
#include "messages.h"
#include "npy.h"
#include "signal_file.h"
#include "signal_reader.h"
#include "sound.h"
#include "wfdb.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string lowerExtension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot == (slash == std::string::npos ? 0 : slash + 1))
        return "";
    std::string ext = path.substr(dot);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return ext;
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
    if (!isRegularFile(path) && isRegularFile(path + ".hea"))
        return path + ".hea";
    if (ext == ".dat" && isRegularFile(withoutExtension(path) + ".hea"))
        return withoutExtension(path) + ".hea";
    return "";
}

// Up to `limit` bytes from the start of the file. Throws RecordingError when it cannot be read.
std::string head(const std::string& path, size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw RecordingError(std::string("cannot be opened: ") + std::strerror(errno));
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw RecordingError("is a folder, not a recording");
    }
    std::string bytes(limit, '\0');
    size_t have = 0;
    while (have < limit) {
        const ssize_t got = ::read(fd, bytes.data() + have, limit - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            throw RecordingError(std::string("cannot be read: ") + std::strerror(error));
        }
        if (got == 0)
            break;
        have += size_t(got);
    }
    ::close(fd);
    bytes.resize(have);
    return bytes;
}

bool startsWith(const std::string& s, const char* prefix, size_t n) {
    return s.size() >= n && std::memcmp(s.data(), prefix, n) == 0;
}

// EDF and BDF: the version field ("0" and seven blanks, or 0xFF "BIOSEMI"), and a header size
// field that agrees with the number of signals (256 bytes and 256 per signal); text that
// happens to start with "0" and blanks is not taken for it.
bool looksLikeEdfHeader(const std::string& start) {
    if (start.size() < 256 || !(startsWith(start, "0       ", 8) || startsWith(start,
                                                                               "\xff"
                                                                               "BIOSEMI",
                                                                               8)))
        return false;
    const auto number = [&](size_t offset, size_t width) {
        long v = 0;
        bool digits = false;
        for (size_t i = offset; i < offset + width; ++i) {
            const char c = start[i];
            if (c >= '0' && c <= '9' && v < 100000000) {
                v = v * 10 + (c - '0');
                digits = true;
            } else if (c != ' ') {
                return -1L;
            }
        }
        return digits ? v : -1L;
    };
    const long headerBytes = number(184, 8), signals = number(252, 4);
    return signals >= 0 && headerBytes == 256 * (signals + 1);
}

// The first line of `text` that holds more than white space (all of it when it has no line end).
std::string firstLine(const std::string& text) {
    size_t p = 0;
    while (p < text.size()) {
        size_t end = text.find('\n', p);
        if (end == std::string::npos)
            end = text.size();
        if (text.find_first_not_of(" \t\r\v\f", p) < end)
            return text.substr(p, end - p);
        p = end + 1;
    }
    return text;
}

bool isSoundExtension(const std::string& ext) {
    for (const char* e : {".wav", ".wave", ".flac", ".ogg", ".oga", ".opus", ".aif", ".aiff",
                          ".aifc", ".au", ".snd", ".caf", ".w64", ".rf64", ".voc", ".mp3"})
        if (ext == e)
            return true;
    return false;
}

bool isKnownFormat(const std::string& name) {
    for (const char* f : {"text", "csv", "sound", "edf", "mat", "wfdb", "npy"})
        if (name == f)
            return true;
    return false;
}

// The format that the first bytes of a file show, or "" when they show none: magic bytes, then
// text (without NUL bytes) as the window's signal text or as delimited text.
std::string contentFormat(const std::string& start, bool columnChosen) {
    if (startsWith(start, "\x93NUMPY", 6))
        return "npy";
    if (looksLikeEdfHeader(start))
        return "edf";
    if (start.size() >= 128 && startsWith(start, "MATLAB ", 7))
        return "mat";
    for (const char* magic :
         {"RIFF", "RIFX", "RF64", "fLaC", "OggS", "FORM", ".snd", "caff", "riff", "Crea", "wvpk"})
        if (startsWith(start, magic, 4))
            return "sound";
    if (!start.empty() && start.find('\0') == std::string::npos)
        return looksLikeSignalText(firstLine(start)) && !columnChosen ? "text" : "csv";
    return "";
}

bool isStream(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// Reads a pipe or a device once. When it starts as signal text, reading stops after the first
// chunk holding a byte that such text cannot hold, as the window's reader does; when its start
// is neither text nor a format with magic bytes, after the first chunk: an endless device is
// never read to its end. Throws RecordingError when it cannot be opened or read.
std::string readStream(const std::string& path, const RecordingChoice& choice, bool columnChosen) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw RecordingError(std::string("cannot be opened: ") + std::strerror(errno));
    std::string bytes;
    std::string format = choice.format;
    const size_t chunk = size_t(1) << 20;
    try {
        while (true) {
            const size_t old = bytes.size();
            bytes.resize(old + chunk);
            ssize_t got = 0;
            do
                got = ::read(fd, bytes.data() + old, chunk);
            while (got < 0 && errno == EINTR);
            if (got < 0) {
                const int error = errno;
                ::close(fd);
                throw RecordingError(std::string("cannot be read: ") + std::strerror(error));
            }
            bytes.resize(old + size_t(got));
            if (got == 0)
                break;
            if (format.empty())
                format = contentFormat(bytes, columnChosen);
            if (format.empty())
                break;
            if (format == "text" && !looksLikeSignalText(std::string_view(bytes).substr(old)))
                break;
        }
    } catch (const std::bad_alloc&) {
        ::close(fd);
        throw RecordingError("does not fit in memory");
    }
    ::close(fd);
    return bytes;
}

// The format of `path` under `choice`, and the path to read (a WFDB record's header).
struct Detected {
    std::string format;
    std::string path;
};

Detected detect(const std::string& path, const RecordingChoice& choice) {
    const bool columnChosen =
        !choice.channel.empty() || !choice.timeColumn.empty() || choice.decimalComma;
    if (!choice.format.empty()) {
        if (!isKnownFormat(choice.format))
            throw RecordingError("'" + choice.format +
                                 "' is not a format that is read; the formats are text, csv, "
                                 "sound, edf, mat, wfdb and npy");
        if (choice.format == "wfdb") {
            const std::string header = wfdbHeader(path);
            if (header.empty())
                throw RecordingError("names no WFDB record: there is no header file (.hea) for "
                                     "it");
            return {"wfdb", header};
        }
        return {choice.format, path};
    }
    const std::string ext = lowerExtension(path);
    if (const std::string header = wfdbHeader(path); !header.empty())
        return {"wfdb", header};
    const std::string start = head(path, 65536);
    if (const std::string format = contentFormat(start, columnChosen); !format.empty()) {
        const bool byExtension = ext == ".npy" || ext == ".edf" || ext == ".bdf" || ext == ".mat" ||
                                 isSoundExtension(ext);
        if (format != "csv" || !byExtension)
            return {format, path};
    }
    if (ext == ".npy")
        return {"npy", path};
    if (ext == ".edf" || ext == ".bdf" || ext == ".rec")
        return {"edf", path};
    if (ext == ".mat")
        return {"mat", path};
    if (isSoundExtension(ext) || opensAsSound(path))
        return {"sound", path};
    throw RecordingError("this file is in none of the formats that are read (text, csv, sound, "
                         "edf, mat, wfdb, npy); choose one with --format");
}

// The window's reading turned into a Recording or a RecordingError; `start` (the text or its
// first bytes) gives the hint about tables.
Recording fromSignalText(ParseResult parsed, std::string_view start, size_t maxSamples = 0) {
    switch (parsed.status) {
    case ParseStatus::Ok:
        break;
    case ParseStatus::InvalidToken:
        throw RecordingError("'" + parsed.errorWord + "' is not a number", parsed.errorLine,
                             parsed.errorColumn);
    case ParseStatus::NoNumbers:
        throw RecordingError("the file holds no number");
    case ParseStatus::OutOfMemory:
        throw RecordingError("does not fit in memory");
    case ParseStatus::CannotRead:
        throw RecordingError("cannot be opened");
    case ParseStatus::ReadFailed:
        throw RecordingError(readFailedText(parsed.failureReason));
    case ParseStatus::TooLong:
        throw RecordingError(signalTooLongText(maxSamples));
    case ParseStatus::Cancelled:
        throw RecordingError("cannot be read");
    }
    Recording r;
    r.samples = std::move(parsed.samples);
    r.format = "text";
    // Only whole lines of the start count.
    const size_t lastFeed = start.rfind('\n');
    if (const size_t words = wordsPerLineOfTable(
            start.substr(0, lastFeed == std::string_view::npos ? start.size() : lastFeed)))
        r.warnings.push_back("every line holds " + std::to_string(words) +
                             " numbers, read line by line as one signal; to read one column, "
                             "choose it with --column");
    return r;
}

Recording parseText(std::string_view text) {
    return fromSignalText(parseSignalText(text), text);
}

// A regular file in the window's text format, read by the window's own reader (which refuses a
// file that changes while it is read).
Recording readText(const std::string& path, size_t maxSamples = 0) {
    SignalReadOptions options;
    if (maxSamples > 0)
        options.maxSamples = maxSamples;
    return fromSignalText(readSignalFile(path, options), head(path, 65536), maxSamples);
}

// A pipe or a device: read once, the formats that can be read from memory only.
Recording readStreamRecording(const std::string& path, const RecordingChoice& choice) {
    const bool columnChosen =
        !choice.channel.empty() || !choice.timeColumn.empty() || choice.decimalComma;
    if (!choice.format.empty() && !isKnownFormat(choice.format))
        detect(path, choice); // refuses the name
    std::string bytes = readStream(path, choice, columnChosen);
    const std::string format =
        choice.format.empty() ? contentFormat(bytes, columnChosen) : choice.format;
    if (format == "text")
        return parseText(bytes);
    if (format == "csv")
        return parseDelimitedText(bytes, choice);
    if (format == "npy")
        return parseNpy(bytes, choice);
    if (format == "sound")
        return readSoundBytes(std::move(bytes), choice);
    if (format.empty())
        throw RecordingError("this stream is in none of the formats that are read (text, csv, "
                             "sound, npy from a pipe); choose one with --format");
    throw RecordingError("is not a regular file: EDF, MAT and WFDB recordings are read from "
                         "regular files only");
}

[[noreturn]] void refuseStream() {
    throw RecordingError("is not a regular file: it cannot be read a second time to be written "
                         "back in its format");
}

Recording readWfdbRecord(const std::string& headerPath, const RecordingChoice& choice) {
    const std::string header = readWholeFile(headerPath).str();
    const size_t slash = headerPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : headerPath.substr(0, slash + 1);
    const WfdbSignalFiles files = [&folder](const std::string& name) {
        try {
            return readWholeFile(folder + name).str();
        } catch (const RecordingError& e) {
            throw RecordingError("the signal file " + name + " that the header names " + e.message);
        }
    };
    return parseWfdb(header, files, choice);
}

[[noreturn]] void noWriter(const std::string& format) {
    throw RecordingError("there is no writer for " +
                         std::string(format == "mat" ? "MAT files" : "WFDB records") +
                         "; write the window's text format instead");
}

} // namespace

std::string detectRecordingFormat(const std::string& path, const RecordingChoice& choice) {
    if (isStream(path))
        throw RecordingError("is not a regular file: its format is known only once it is read");
    return detect(path, choice).format;
}

Recording readRecording(const std::string& path, const RecordingChoice& choice) {
    if (isStream(path))
        return readStreamRecording(path, choice);
    const Detected d = detect(path, choice);
    if (d.format == "text")
        return readText(d.path, choice.maxSamples);
    if (d.format == "csv")
        return readDelimitedTextFile(d.path, choice);
    if (d.format == "npy")
        return parseNpy(readWholeFile(d.path), choice);
    if (d.format == "wfdb")
        return readWfdbRecord(d.path, choice);
    if (d.format == "sound")
        return readSound(d.path, choice);
    if (d.format == "edf")
        return readEdf(d.path, choice);
    return readMat(d.path, choice);
}

std::string writeLikeRecording(const std::string& inputPath, const RecordingChoice& choice,
                               const std::vector<double>& values) {
    if (isStream(inputPath))
        refuseStream();
    const Detected d = detect(inputPath, choice);
    if (d.format == "mat" || d.format == "wfdb")
        noWriter(d.format);
    if (d.format == "csv")
        return rewriteDelimitedText(readWholeFile(d.path), choice, values);
    if (d.format == "npy")
        return rewriteNpy(readWholeFile(d.path), choice, values);
    if (d.format == "sound")
        return rewriteSound(d.path, choice, values);
    if (d.format == "edf")
        return rewriteEdf(d.path, choice, values);
    const Recording input = readText(d.path);
    if (values.size() != input.samples.size())
        throw RecordingError("the signal has " + plural(input.samples.size(), "samples") + " but " +
                             std::to_string(values.size()) + " were given to write");
    return formatSignalText(values.data(), values.size());
}

std::string recordingExtension(const std::string& inputPath, const RecordingChoice& choice) {
    if (isStream(inputPath))
        refuseStream();
    const Detected d = detect(inputPath, choice);
    if (d.format == "mat" || d.format == "wfdb")
        noWriter(d.format);
    if (d.format == "text")
        return ".txt";
    if (d.format == "csv") {
        const std::string ext = lowerExtension(inputPath);
        return ext.empty() ? ".csv" : inputPath.substr(inputPath.size() - ext.size());
    }
    if (d.format == "sound")
        return ".wav";
    if (d.format == "npy")
        return ".npy";
    return isBdf(d.path) ? ".bdf" : ".edf";
}
