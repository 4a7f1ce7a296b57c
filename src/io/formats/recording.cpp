// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording.h"

#include "delimited_text.h"
#include "edf.h"
#include "format_common.h"
#include "mat.h"
#include "npy.h"
#include "signal_file.h"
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
    if (startsWith(start, "\x93NUMPY", 6))
        return {"npy", path};
    if (startsWith(start, "0       ", 8) || startsWith(start,
                                                       "\xff"
                                                       "BIOSEMI",
                                                       8))
        return {"edf", path};
    if (start.size() >= 128 && startsWith(start, "MATLAB ", 7))
        return {"mat", path};
    for (const char* magic :
         {"RIFF", "RIFX", "RF64", "fLaC", "OggS", "FORM", ".snd", "caff", "riff", "Crea", "wvpk"})
        if (startsWith(start, magic, 4))
            return {"sound", path};
    if (start.find('\0') == std::string::npos) {
        if (looksLikeSignalText(firstLine(start)) && !columnChosen)
            return {"text", path};
        if (ext != ".npy" && ext != ".edf" && ext != ".bdf" && ext != ".mat" &&
            !isSoundExtension(ext))
            return {"csv", path};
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

Recording readText(const std::string& path) {
    const std::string text = readWholeFile(path);
    ParseResult parsed = parseSignalText(text);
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
        throw RecordingError("cannot be read");
    }
    Recording r;
    r.samples = std::move(parsed.samples);
    r.format = "text";
    if (const size_t words = wordsPerLineOfTable(text))
        r.warnings.push_back("every line holds " + std::to_string(words) +
                             " numbers, read line by line as one signal; to read one column, "
                             "choose it with --column");
    return r;
}

Recording readWfdbRecord(const std::string& headerPath, const RecordingChoice& choice) {
    const std::string header = readWholeFile(headerPath);
    const size_t slash = headerPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : headerPath.substr(0, slash + 1);
    const WfdbSignalFiles files = [&folder](const std::string& name) {
        try {
            return readWholeFile(folder + name);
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
    return detect(path, choice).format;
}

Recording readRecording(const std::string& path, const RecordingChoice& choice) {
    const Detected d = detect(path, choice);
    if (d.format == "text")
        return readText(d.path);
    if (d.format == "csv")
        return parseDelimitedText(readWholeFile(d.path), choice);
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
