// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording.h"

#include "detection.h"
#include "format_common.h"
#include "format_table.h"
#include "signal_text_format.h"

#include <cmath>
#include <new>
#include <sys/stat.h>

namespace {

bool isStream(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// Reads a pipe or a device (open as `fd`) once, up to the end, or up to the first chunk when its
// start is neither text nor a format with magic bytes (an endless device is never read to its
// end), or up to the first chunk when it is signal text, which readSignalTextStream reads on.
// `format` is the format forced or found, or null. Throws RecordingError when it cannot be read.
std::string readStream(int fd, const RecordingChoice& choice, const RecordingFormat*& format) {
    std::string bytes;
    const size_t chunk = size_t(1) << 20;
    try {
        while (true) {
            const size_t old = bytes.size();
            bytes.resize(old + chunk);
            const size_t got = readUpTo(fd, bytes.data() + old, chunk);
            bytes.resize(old + got);
            if (got == 0)
                break;
            if (!format)
                format = contentFormat(bytes, columnChosen(choice));
            if (!format || std::string(format->name) == "text" || got < chunk)
                break;
        }
    } catch (const std::bad_alloc&) {
        throw RecordingError("does not fit in memory");
    }
    return bytes;
}

// A pipe or a device: read once, the formats that can be read from memory only.
Recording readStreamRecording(const std::string& path, const RecordingChoice& choice) {
    if (!choice.format.empty() && !findRecordingFormat(choice.format))
        detect(path, choice); // refuses the name
    const Descriptor file = openForReading(path);
    const int fd = file.get();
    const RecordingFormat* format = findRecordingFormat(choice.format);
    std::string bytes = readStream(fd, choice, format);
    if (format && std::string(format->name) == "text")
        return readSignalTextStream(fd, std::move(bytes), choice);
    if (!format) {
        std::string fromPipe;
        for (const RecordingFormat& f : recordingFormats())
            if (f.readBytes)
                fromPipe += std::string(fromPipe.empty() ? "" : ", ") + f.name;
        throw RecordingError("this stream is in none of the formats that are read (" + fromPipe +
                             " from a pipe); choose one with --format");
    }
    if (!format->readBytes) {
        std::vector<std::string> kinds;
        for (const RecordingFormat& f : recordingFormats())
            if (!f.readBytes)
                kinds.push_back(f.files);
        std::string fileOnly;
        for (size_t i = 0; i < kinds.size(); ++i)
            fileOnly += (i == 0 ? "" : i + 1 == kinds.size() ? " and " : ", ") + kinds[i];
        throw RecordingError("is not a regular file: " + fileOnly +
                             " are read from regular files only");
    }
    return format->readBytes(std::move(bytes), choice);
}

[[noreturn]] void refuseStream() {
    throw RecordingError("is not a regular file: it cannot be read a second time to be written "
                         "back in its format");
}

// The detected format, refused when it has no writer.
Detected writable(const std::string& inputPath, const RecordingChoice& choice) {
    if (isStream(inputPath))
        refuseStream();
    const Detected d = detect(inputPath, choice);
    if (!d.format->rewrite)
        throw RecordingError(std::string("there is no writer for ") + d.format->files +
                             "; write the window's text format instead");
    return d;
}

} // namespace

std::string detectRecordingFormat(const std::string& path, const RecordingChoice& choice) {
    if (isStream(path))
        throw RecordingError("is not a regular file: its format is known only once it is read");
    return detect(path, choice).format->name;
}

Recording readRecording(const std::string& path, const RecordingChoice& choice) {
    if (isStream(path))
        return readStreamRecording(path, choice);
    const Detected d = detect(path, choice);
    const FileState before = fileState(d.path);
    Recording r = d.format->read(d.path, choice);
    checkUnchanged(d.path, before);
    if (!std::isfinite(r.rate) || r.rate < 0)
        throw RecordingError("gives a sampling rate that is not a finite positive number");
    return r;
}

std::string writeLikeRecording(const std::string& inputPath, const RecordingChoice& choice,
                               const std::vector<double>& values) {
    return writeLikeRecording(inputPath, choice, {{choice.channel, values}});
}

std::string writeLikeRecording(const std::string& inputPath, const RecordingChoice& choice,
                               const std::vector<ChannelValues>& channels) {
    const Detected d = writable(inputPath, choice);
    if (channels.empty())
        throw RecordingError("no channel was given to write");
    RecordingChoice first = choice; // the file is opened for a channel that exists
    first.channel = channels.front().channel;
    const FileState before = fileState(d.path);
    std::string bytes = d.format->rewrite(d.path, first, channels);
    checkUnchanged(d.path, before);
    return bytes;
}

std::vector<std::string> recordingChannels(const std::string& path, const RecordingChoice& choice) {
    RecordingChoice first = choice;
    first.channel = "1";
    const Recording r = readRecording(path, first);
    std::vector<std::string> channels;
    for (int c = 0; c < r.channelCount; ++c)
        if (c != r.timeChannel)
            channels.push_back(std::to_string(c + 1));
    return channels;
}

std::string recordingExtension(const std::string& inputPath, const RecordingChoice& choice) {
    const Detected d = writable(inputPath, choice);
    return d.format->outputExtension(d.path);
}
