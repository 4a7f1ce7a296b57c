// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Helpers shared by the recording readers and writers: whole-file reads, the choice of a variable,
// numbers read and written independently of the process locale. (The choice of a channel is
// channel_choice.h, which builds on this.)

#include "recording_types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The bytes of a file, in memory that is not cleared before it is read into: a large file costs
// one pass of the system's copy and nothing more.
class FileBytes {
public:
    std::string_view view() const { return {data_.get(), size_}; }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }

private:
    friend FileBytes readWholeFile(const std::string& path);
    std::unique_ptr<char[]> data_;
    size_t size_ = 0;
};

// An open descriptor, closed when this goes (none when negative).
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The file `path` opened for reading (a named pipe once a writer has it). Throws RecordingError
// naming the system's reason when it cannot be opened.
Descriptor openForReading(const std::string& path);

// Reads from `fd` into `buffer` until `size` bytes are there or the input ends, and returns the
// bytes read: the one read loop of the readers (interrupted reads resumed). Throws RecordingError
// naming the system's reason when a read fails.
size_t readUpTo(int fd, char* buffer, size_t size);

// What tells a file changed: its identity, size, and modification and change times.
struct FileState {
    unsigned long long device = 0, inode = 0, size = 0;
    long long modified = 0, changed = 0; // nanoseconds
    bool operator==(const FileState& o) const {
        return device == o.device && inode == o.inode && size == o.size && modified == o.modified &&
               changed == o.changed;
    }
};

// The state of the file `path` (following links), or of the open `fd`; an empty state when it
// cannot be known.
FileState fileState(const std::string& path);
FileState fileStateOf(int fd);

// Throws RecordingError when the state of `path` now differs from `before`: a file appended to,
// cut or rewritten while it was read would give values it never held together.
void checkUnchanged(const std::string& path, const FileState& before);

// The message of that refusal.
extern const char* const kChangedWhileRead;

// Up to `limit` bytes from the start of the file `path` (opened without waiting for a pipe's
// writer). Throws RecordingError when it cannot be opened or read, or is a folder.
std::string head(const std::string& path, size_t limit);

// The whole content of the file `path`. Throws RecordingError naming the system's reason when it
// cannot be opened or read, or when it does not fit in memory.
FileBytes readWholeFile(const std::string& path);

// The name of the numeric variable to read from a file of several (MAT variables, HDF5 datasets):
// `requested` when it is not empty (`requestedExists` says whether the file holds it), else the
// only numeric one. Throws RecordingError naming the file (`fileWords`: "MAT file"), the kind of
// variable (`noun`: "variable", "dataset") and all of them (`listing`) when there is none or
// several, or the one requested does not exist.
std::string chooseVariable(const std::string& requested, bool requestedExists,
                           const std::vector<std::string>& numeric, const std::string& fileWords,
                           const std::string& noun, const std::string& listing);

// Refuses a matrix whose header claims more `elements` than a file of `fileBytes` can hold: one
// byte each at least, and at most about 1032 packed into one byte when `compressed` (zlib's
// limit), so that nothing is allocated for a lie or for a truncated file. `what` begins the
// message ("this MAT file is truncated, or lies about its variable x (...)").
void checkClaimedElements(uint64_t elements, bool compressed, uint64_t fileBytes,
                          const std::string& what);

// Throws RecordingTooLong when a channel of `samples` samples is longer than choice.maxSamples
// allows (0: no limit).
void checkLength(size_t samples, const RecordingChoice& choice);
// Throws RecordingTooLong for a channel known to hold more than choice.maxSamples (not 0):
// `samples` of them, or more than the limit when `samples` is 0.
[[noreturn]] void refuseTooLong(size_t samples, const RecordingChoice& choice);

// Reads the whole of `field` as a decimal number: an optional sign, digits with an optional
// point (or comma when `decimalComma`), an optional exponent. Infinity, NaN and hexadecimal
// notation are refused, as are values beyond the double range; values too small for a double
// read as zero. Returns false when refused.
bool parseDecimal(std::string_view field, bool decimalComma, double& value);

// The shortest decimal form of a finite `value` that reads back to the same double, with ','
// in place of '.' when `decimalComma`.
std::string formatShortest(double value, bool decimalComma);

// `n` followed by the noun, in the singular for 1: plural(3, "sample") = "3 samples".
std::string plural(size_t n, const std::string& noun);
