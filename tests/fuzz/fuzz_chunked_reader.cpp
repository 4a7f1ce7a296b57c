// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the chunked reader itself: readSignal over a pipe whose writer delivers the
// text in pieces of random sizes, or over a regular file in memory, with a random chunk size and a
// random longest length. Whatever the pieces and chunks, the reader must agree with
// parseSignalText on the whole text:
// - Ok: the same samples bit for bit (and, from a pipe, no more words than the longest length);
// - InvalidToken: the same place (offset, line, column), and a word that starts the same;
// - NoNumbers: the same;
// - TooLong: only when the text holds more words than the longest length;
// - nothing else (a pipe or a file in memory is never unreadable here).
//
// Input: byte 0 chooses the chunk size, byte 1 seeds the sizes of the pipe writer's pieces, byte 2
// the longest length (255: none), the low bit of byte 3 a file in memory instead of a pipe; the
// rest is the text.

#include "signal_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "disagreement: %s\n", what);
    std::abort();
}

bool isSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

size_t wordsIn(const std::string& text) {
    size_t words = 0;
    bool inWord = false;
    for (char c : text) {
        words += !isSeparator(c) && !inWord;
        inWord = !isSeparator(c);
    }
    return words;
}

bool writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Feeds a pipe piece by piece from the reader's own callback, so that the pipe is never empty
// while its writing end is open when the reader reads: deterministic, with no thread.
struct PipeFeeder {
    int fd;
    const std::string& text;
    size_t sent = 0;
    uint32_t state;
    void next() {
        if (fd < 0)
            return;
        if (sent == text.size()) {
            close(fd);
            fd = -1;
            return;
        }
        state = state * 1103515245u + 12345u;
        const size_t piece = std::min<size_t>(1 + (state >> 16) % 97, text.size() - sent);
        if (!writeAll(fd, text.data() + sent, piece))
            fail("the pipe could not be written");
        sent += piece;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data + 4), size - 4);
    SignalReadOptions options;
    options.chunkBytes = 1 + data[0] % 64 + (data[0] >= 192 ? 4000 : 0);
    if (data[2] != 255)
        options.maxSamples = data[2];
    const bool inMemory = data[3] & 1;

    ParseResult read;
    if (inMemory) {
        const int fd = memfd_create("signal", MFD_CLOEXEC);
        if (fd < 0 || !writeAll(fd, text.data(), text.size()) || lseek(fd, 0, SEEK_SET) != 0)
            fail("no file in memory");
        read = readSignal(fd, options);
        close(fd);
    } else {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            fail("no pipe");
        PipeFeeder feeder{fds[1], text, 0, data[1]};
        feeder.next();
        options.afterChunk = [&feeder](size_t) { feeder.next(); };
        read = readSignal(fds[0], options);
        close(fds[0]);
        if (feeder.fd >= 0)
            close(feeder.fd);
    }

    const ParseResult whole = parseSignalText(text);
    switch (read.status) {
    case ParseStatus::Ok:
        if (whole.status != ParseStatus::Ok || whole.samples.size() != read.samples.size() ||
            std::memcmp(whole.samples.data(), read.samples.data(),
                        read.samples.size() * sizeof(double)) != 0)
            fail("the samples read differ from the text's");
        if (!inMemory && wordsIn(text) > options.maxSamples)
            fail("a pipe holding too many words was read whole");
        break;
    case ParseStatus::InvalidToken:
        if (whole.status != ParseStatus::InvalidToken || whole.errorOffset != read.errorOffset ||
            whole.errorLine != read.errorLine || whole.errorColumn != read.errorColumn)
            fail("the place of the refusal differs");
        {
            // The word may end where the reading stopped, within the part shown.
            std::string word = read.errorWord;
            if (word.size() >= 3 && word.compare(word.size() - 3, 3, "...") == 0)
                word.resize(word.size() - 3);
            if (whole.errorWord.compare(0, word.size(), word) != 0)
                fail("the refused word differs");
        }
        break;
    case ParseStatus::NoNumbers:
        if (whole.status != ParseStatus::NoNumbers)
            fail("a text with numbers was read as empty");
        break;
    case ParseStatus::TooLong:
        if (wordsIn(text) <= options.maxSamples || read.samplesCounted <= options.maxSamples)
            fail("a text within the longest length was refused as too long");
        break;
    default:
        fail("an unexpected status");
    }
    return 0;
}
