// SPDX-License-Identifier: GPL-3.0-or-later
#include "text_source.h"

#include "format_common.h"
#include "recording_types.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

// Hands out text in pieces that end at line ends, from memory at once or from a file through a
// reused buffer. In TextFile, the bytes before start_ have been handed out and those from there to
// end_ are still to come: next() moves these to the front, fills the rest and cuts after the last
// line feed. The partial line behind the cut opens the next piece.
bool hasByteOrderMark(std::string_view text) {
    return text.size() >= 3 && text.substr(0, 3) == "\xef\xbb\xbf";
}

bool TextView::next(std::string_view& piece) {
    if (done_ || text_.size() <= (hasByteOrderMark(text_) ? 3 : 0))
        return false;
    piece = hasByteOrderMark(text_) ? text_.substr(3) : text_;
    done_ = true;
    return true;
}

TextFile::TextFile(const std::string& path, size_t pieceBytes) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        throw RecordingError(std::string("cannot be opened: ") + std::strerror(errno));
    struct stat st {};
    if (fstat(fd_, &st) == 0 && st.st_size > 0)
        size_ = size_t(st.st_size);
    // At least 1, since doubling 0 would never make room for a line.
    capacity_ = pieceBytes > 0 ? pieceBytes : 1;
    buffer_.reset(new char[capacity_]);
}

TextFile::~TextFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

void TextFile::restart() {
    if (::lseek(fd_, 0, SEEK_SET) != 0)
        throw RecordingError(std::string("cannot be read again: ") + std::strerror(errno));
    start_ = end_ = 0;
    atEnd_ = false;
    bomChecked_ = false;
}

bool TextFile::next(std::string_view& piece) {
    std::memmove(buffer_.get(), buffer_.get() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
    while (true) {
        if (!atEnd_ && end_ < capacity_) {
            const size_t got = readUpTo(fd_, buffer_.get() + end_, capacity_ - end_);
            // A read that falls short marks the end of the file; one that fills the buffer exactly
            // leaves that to a later read of 0 bytes.
            atEnd_ = got < capacity_ - end_;
            end_ += got;
            if (!bomChecked_) {
                bomChecked_ = true;
                if (hasByteOrderMark({buffer_.get(), end_}))
                    start_ = 3;
            }
            // Only the byte-order mark makes start_ nonzero here. Its removal frees room, so the
            // loop fills the buffer again before it looks for a line end.
            if (start_ > 0) {
                std::memmove(buffer_.get(), buffer_.get() + start_, end_ - start_);
                end_ -= start_;
                start_ = 0;
                continue;
            }
        }
        if (atEnd_) {
            if (end_ == 0)
                return false;
            piece = std::string_view(buffer_.get(), end_);
            // Leaves nothing to carry over, so the next call finds the buffer empty and returns
            // false.
            start_ = end_;
            return true;
        }
        const void* lastFeed = memrchr(buffer_.get(), '\n', end_);
        if (lastFeed) {
            start_ = size_t(static_cast<const char*>(lastFeed) - buffer_.get()) + 1;
            piece = std::string_view(buffer_.get(), start_);
            return true;
        }
        // A line longer than the buffer: a larger one.
        try {
            std::unique_ptr<char[]> larger(new char[2 * capacity_]);
            std::memcpy(larger.get(), buffer_.get(), end_);
            buffer_ = std::move(larger);
            capacity_ *= 2;
        } catch (const std::bad_alloc&) {
            throw RecordingError("holds a line too long for memory");
        }
    }
}
