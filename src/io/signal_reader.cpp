// SPDX-License-Identifier: GPL-3.0-or-later
#include "signal_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kChangedReason = "The file changed while it was read.";

bool isSeparator(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool canBelongToTheFormat(unsigned char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E' ||
           isSeparator(c);
}

ParseResult withStatus(ParseStatus status, std::string reason = {}) {
    ParseResult result;
    result.status = status;
    result.failureReason = std::move(reason);
    return result;
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

ParseResult readSignal(int fd, const SignalReadOptions& options) {
    struct stat before {};
    const bool regular = fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
    // What a regular file holds past where reading starts (0: unknown, or nothing).
    const off_t at = regular ? ::lseek(fd, 0, SEEK_CUR) : 0;
    const uint64_t size =
        regular && at >= 0 && before.st_size > at ? static_cast<uint64_t>(before.st_size - at) : 0;
    const size_t chunk = options.chunkBytes > 0 ? options.chunkBytes : 1;
    std::string text;
    uint64_t bytesRead = 0; // from `fd` by this call
    // Words of the text so far: a lower bound of its numbers ("2-3" is one word, two numbers).
    size_t words = 0;
    bool inWord = false;
    // Counts the words of text[from, end); false at a byte that cannot belong to the format.
    const auto scan = [&](size_t from) {
        for (size_t i = from; i < text.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (!canBelongToTheFormat(c))
                return false;
            const bool separator = isSeparator(c);
            words += !separator && !inWord;
            inWord = !separator;
        }
        return true;
    };
    bool atEnd = false;
    try {
        // Reserved up to a bound: a huge file may be refused as too long long before its end.
        text.reserve(static_cast<size_t>(
            std::min<uint64_t>(size + options.start.size(), uint64_t(256) << 20)));
        text.assign(options.start);
        if (!scan(0))
            return parseSignalText(text); // refuses the text at or before that byte
        while (!atEnd) {
            const size_t old = text.size();
            text.resize(old + chunk);
            ssize_t got = 0;
            do
                got = ::read(fd, text.data() + old, chunk);
            while (got < 0 && errno == EINTR);
            if (got < 0)
                return withStatus(ParseStatus::ReadFailed, std::strerror(errno));
            text.resize(old + static_cast<size_t>(got));
            bytesRead += static_cast<uint64_t>(got);
            atEnd = got == 0;
            const bool foreign = !scan(old);
            if (options.afterChunk)
                options.afterChunk(static_cast<size_t>(bytesRead));
            if (foreign)
                return parseSignalText(text); // refuses the text at or before that byte
            if (options.progress && !options.progress(bytesRead, size))
                return withStatus(ParseStatus::Cancelled);
            const bool wholeFileRead = size > 0 && bytesRead == size;
            if (words > options.maxSamples && !atEnd && !wholeFileRead) {
                ParseResult result = withStatus(ParseStatus::TooLong);
                result.samplesCounted = words;
                return result;
            }
        }
    } catch (const std::bad_alloc&) {
        return withStatus(ParseStatus::OutOfMemory);
    }
    if (size > 0) {
        // Written to while it was read: the text may mix two versions or end in a cut number.
        struct stat after {};
        if (fstat(fd, &after) != 0 || after.st_size != before.st_size || bytesRead != size ||
            !sameTime(after.st_mtim, before.st_mtim) || !sameTime(after.st_ctim, before.st_ctim))
            return withStatus(ParseStatus::ReadFailed, kChangedReason);
    }
    return parseSignalText(text);
}

ParseResult readSignalFile(const std::string& path, const SignalReadOptions& options) {
    // A named pipe is opened as any reader opens it, waiting for its writer (opening it without
    // waiting and then again would lose what a writer that was already waiting wrote); the
    // window takes none. Anything else is opened without waiting: a device may wait on open.
    struct stat named {};
    const bool pipe = ::stat(path.c_str(), &named) == 0 && S_ISFIFO(named.st_mode);
    if (pipe && options.regularFilesOnly)
        return withStatus(ParseStatus::CannotRead, "Not a regular file.");
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | (pipe ? 0 : O_NONBLOCK));
    if (fd < 0)
        return withStatus(ParseStatus::CannotRead, std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) ||
        (options.regularFilesOnly && !S_ISREG(st.st_mode))) {
        ::close(fd);
        return withStatus(ParseStatus::CannotRead,
                          S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "Not a regular file.");
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        return withStatus(ParseStatus::CannotRead, std::strerror(error));
    }
    ParseResult result = readSignal(fd, options);
    ::close(fd);
    return result;
}
