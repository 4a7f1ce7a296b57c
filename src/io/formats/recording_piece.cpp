// SPDX-License-Identifier: GPL-3.0-or-later
// A piece of a recording read without the rest: the formats whose samples can be reached where
// they lie.
#include "recording.h"

#include "detection.h"
#include "edf.h"
#include "npy.h"
#include "sound.h"
#include "wfdb.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A regular file mapped for reading: pages are read from the disk only where they are touched.
class MappedFile {
public:
    explicit MappedFile(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw RecordingError(std::string("cannot be opened: ") + std::strerror(errno));
        struct stat st {};
        // An empty file is turned away here because mmap refuses a length of 0.
        if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
            ::close(fd);
            throw RecordingError("holds an empty array");
        }
        size_ = size_t(st.st_size);
        data_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        // The errno of a failed mmap is kept before close, which may overwrite it. The mapping
        // outlives the descriptor, so closing is right on both paths.
        const int error = errno;
        ::close(fd);
        // Throwing from the constructor means the destructor never runs, so munmap is never given
        // MAP_FAILED.
        if (data_ == MAP_FAILED)
            throw RecordingError(std::string("cannot be mapped: ") + std::strerror(error));
    }
    ~MappedFile() { ::munmap(data_, size_); }
    // A copy would unmap the same pages twice.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    // The view points into the mapping and must not be used after this object is gone.
    std::string_view view() const { return {static_cast<const char*>(data_), size_}; }

private:
    void* data_ = nullptr;
    size_t size_ = 0;
};

} // namespace

RecordingPiece readRecordingPiece(const std::string& path, const RecordingChoice& choice,
                                  uint64_t first, uint64_t count) {
    const std::string format = detectRecordingFormat(path, choice);
    RecordingPiece piece;
    // The npy and sound readers report the channel's length through this size_t, copied at the
    // end. The EDF and WFDB branches fill piece.channelLength directly and return early, since
    // that copy would overwrite it with 0.
    size_t length = 0;
    if (format == "npy") {
        const MappedFile file(path);
        piece.recording = parseNpyRows(file.view(), choice, size_t(first), size_t(count), length);
    } else if (format == "sound") {
        // The piece is cut at the channel's end: with 100 frames, first = 90 and count = 20 give
        // 10 samples and a length of 100.
        piece.recording = readSoundFrames(path, choice, size_t(first), size_t(count), length);
    } else if (format == "edf") {
        piece.recording = readEdfSamples(path, choice, first, count, piece.channelLength);
        return piece;
    } else if (format == "wfdb") {
        piece.recording =
            readWfdbPiece(detect(path, choice).path, choice, first, count, piece.channelLength);
        return piece;
    } else {
        throw RecordingError("a file of the " + format +
                             " format is read whole: pieces are read from NumPy arrays (.npy), "
                             "sound files (WAV, FLAC, ...), EDF and BDF files and WFDB records "
                             "only; read it whole, or convert the channel to .npy first");
    }
    piece.channelLength = length;
    return piece;
}
