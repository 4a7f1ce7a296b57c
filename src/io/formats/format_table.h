// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The formats that recordings are read from and written to, one entry each: its name, how it is
// recognised, its extensions, its reader and its writer. Detection and dispatch (recording.cpp)
// go through this table only; a new format is a new entry.

#include "recording_types.h"

#include <string>
#include <string_view>
#include <vector>

struct RecordingFormat {
    // The name users give with --format and Recording::format holds: "csv", "npy", ...
    const char* name;
    // How messages call files of it, in the plural ("MAT files", "WFDB records").
    const char* files;
    // Whether the first bytes of a file (up to 64 KiB) show this format by its magic bytes; null
    // for the formats that only extensions or the text rules (detection.h) recognise.
    bool (*recognise)(std::string_view start);
    // Extensions, lower case with their point, that name the format when the content shows no
    // other (and that are preferred to taking the file for delimited text).
    std::vector<std::string> extensions;
    // Reads the chosen channel of the regular file `path` (for WFDB: its header).
    Recording (*read)(const std::string& path, const RecordingChoice& choice);
    // Reads it from the bytes of a pipe or a device, read once; null: regular files only.
    Recording (*readBytes)(std::string bytes, const RecordingChoice& choice);
    // The bytes of a file of this format with the channels given replaced (writeLikeRecording);
    // null: there is no writer.
    std::string (*rewrite)(const std::string& path, const RecordingChoice& choice,
                           const std::vector<ChannelValues>& channels);
    // The extension, with its point, of what `rewrite` writes for the input `path`.
    std::string (*outputExtension)(const std::string& path);
};

// Every format, in the order of their names in messages ("text, csv, sound, ...").
const std::vector<RecordingFormat>& recordingFormats();

// The entry named `name`, or null.
const RecordingFormat* findRecordingFormat(const std::string& name);

// The names joined with ", " and `last` before the last one: "text, csv, ... and npy".
std::string recordingFormatNames(const std::string& last);

// The extension of `path` in lower case with its point ("" when its last name has none).
std::string lowerExtension(const std::string& path);
