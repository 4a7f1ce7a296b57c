// SPDX-License-Identifier: GPL-3.0-or-later
#include "signal_reader.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool canBelongToTheFormat(unsigned char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E' ||
           c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

ParseResult withStatus(ParseStatus status) {
    ParseResult result;
    result.status = status;
    return result;
}

} // namespace

ParseResult readSignal(int fd, const SignalReadOptions& options) {
    struct stat before {};
    const bool regular = fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
    const size_t chunk = options.chunkBytes > 0 ? options.chunkBytes : 1;
    std::string text;
    bool atEnd = false;
    try {
        if (regular && before.st_size > 0)
            text.reserve(static_cast<size_t>(before.st_size));
        while (!atEnd) {
            const size_t old = text.size();
            text.resize(old + chunk);
            ssize_t got = 0;
            do
                got = ::read(fd, text.data() + old, chunk);
            while (got < 0 && errno == EINTR);
            if (got < 0)
                return withStatus(ParseStatus::CannotRead);
            text.resize(old + static_cast<size_t>(got));
            atEnd = got == 0;
            bool foreign = false;
            for (size_t i = old; i < text.size() && !foreign; ++i)
                foreign = !canBelongToTheFormat(static_cast<unsigned char>(text[i]));
            if (options.afterChunk)
                options.afterChunk(text.size());
            if (foreign)
                return parseSignalText(text); // refuses the text at or before that byte
        }
    } catch (const std::bad_alloc&) {
        return withStatus(ParseStatus::OutOfMemory);
    }
    // Files whose size says nothing (those of /proc, for one) are taken as read.
    if (regular && before.st_size > 0) {
        struct stat after {};
        if (fstat(fd, &after) != 0 || text.size() < static_cast<size_t>(before.st_size) ||
            static_cast<size_t>(after.st_size) < text.size())
            return withStatus(ParseStatus::CannotRead); // it shrank under us
    }
    return parseSignalText(text);
}

ParseResult readSignalFile(const std::string& path, const SignalReadOptions& options) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return withStatus(ParseStatus::CannotRead);
    ParseResult result = readSignal(fd, options);
    ::close(fd);
    return result;
}
