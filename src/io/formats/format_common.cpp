// SPDX-License-Identifier: GPL-3.0-or-later
#include "format_common.h"

#include "messages.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

// Wraps the system's file calls and the locale-free number conversions that the recording readers
// share. System failures come out as RecordingError carrying strerror's text. Both head and
// readWholeFile fill their buffers through readUpTo, and a FileState taken before a read and
// compared after it shows whether the file changed meanwhile. The remaining functions settle which
// variable is read and refuse sizes that are too large, using plural to word the counts in their
// messages.
const char* const kChangedWhileRead =
    "changed while it was read; read it again once nothing writes to it";

Descriptor::~Descriptor() {
    if (fd_ >= 0)
        ::close(fd_);
}

Descriptor openForReading(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw RecordingError(std::string("cannot be opened: ") + std::strerror(errno));
    // Built in the return statement itself, since Descriptor can be neither copied nor moved.
    return Descriptor(fd);
}

// Keeps asking after a short read, as pipes hand over less than requested. A result below `size`
// therefore means the input has ended, which readWholeFile uses to stop.
size_t readUpTo(int fd, char* buffer, size_t size) {
    size_t have = 0;
    while (have < size) {
        const ssize_t got = ::read(fd, buffer + have, size - have);
        // Tested before the general failure below, so that a signal arriving during the read does
        // not abandon the file.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw RecordingError(std::string("cannot be read: ") + std::strerror(errno));
        if (got == 0)
            break;
        have += size_t(got);
    }
    return have;
}

namespace {

FileState stateFrom(const struct stat& st) {
    FileState s;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = static_cast<unsigned long long>(st.st_size);
    // Seconds and nanoseconds are joined in one number so that a single comparison covers both: 2
    // s and 5 ns give 2000000005.
    s.modified = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.changed = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

} // namespace

FileState fileState(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? stateFrom(st) : FileState{};
}

FileState fileStateOf(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? stateFrom(st) : FileState{};
}

// Looks the path up again instead of asking an open descriptor, so another file renamed over this
// name shows as well, and so does a file deleted after `before` was taken: its state is now the
// empty one.
void checkUnchanged(const std::string& path, const FileState& before) {
    if (!(fileState(path) == before))
        throw RecordingError(kChangedWhileRead);
}

std::string head(const std::string& path, size_t limit) {
    // With O_NONBLOCK a named pipe opens at once; when it has no writer the read reports the end
    // and the result is empty.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw RecordingError(std::string("cannot be opened: ") + std::strerror(errno));
    std::string bytes(limit, '\0');
    try {
        struct stat st {};
        // Opening a folder for reading succeeds, so it has to be recognised here to get a message
        // of its own.
        if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
            throw RecordingError("is a folder, not a recording");
        // Cuts the zero padding when the file is shorter than `limit`.
        bytes.resize(readUpTo(fd, bytes.data(), limit));
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return bytes;
}

FileBytes readWholeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw RecordingError(std::string("cannot be opened: ") + std::strerror(errno));
    FileBytes bytes;
    try {
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
            throw RecordingError("is a folder, not a recording");
        // Must be taken before the first byte is read: a write between the read and a later state
        // would go unnoticed.
        const FileState before = fileStateOf(fd);
        // One allocation for a regular file: its size, and a byte more to see it grow.
        size_t capacity = size_t(1) << 20;
        // A regular file that reports size 0 keeps the 1 MiB start and is read until its end like
        // a pipe.
        if (S_ISREG(st.st_mode) && st.st_size > 0)
            capacity = size_t(st.st_size) + 1;
        // Plain new char[] leaves the memory uninitialised; std::make_unique would clear it first.
        bytes.data_.reset(new char[capacity]);
        while (true) {
            // Grows by half, but by at least 1 MiB: from 1 MiB to 2, 3, then 4.5 MiB.
            if (bytes.size_ == capacity) {
                const size_t larger = capacity + std::max(capacity / 2, size_t(1) << 20);
                std::unique_ptr<char[]> grown(new char[larger]);
                std::memcpy(grown.get(), bytes.data_.get(), bytes.size_);
                bytes.data_ = std::move(grown);
                capacity = larger;
            }
            const size_t got =
                readUpTo(fd, bytes.data_.get() + bytes.size_, capacity - bytes.size_);
            bytes.size_ += got;
            // A buffer left partly empty means the end was reached. A 1000-byte file gets 1001
            // bytes of room, so one pass ends here without growing.
            if (bytes.size_ < capacity)
                break;
        }
        if (S_ISREG(st.st_mode) && !(fileStateOf(fd) == before))
            throw RecordingError(kChangedWhileRead);
    } catch (const std::bad_alloc&) {
        ::close(fd);
        // A throw from this handler does not enter the catch-all beside it, so the descriptor is
        // closed once.
        throw RecordingError("does not fit in memory");
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return bytes;
}

std::string chooseVariable(const std::string& requested, bool requestedExists,
                           const std::vector<std::string>& numeric, const std::string& fileWords,
                           const std::string& noun, const std::string& listing) {
    if (!requested.empty()) {
        // Existence is the sole test of a requested name; whether it is numeric is left to the
        // caller, as readHdf5Dataset does.
        if (!requestedExists)
            throw RecordingError("there is no " + noun + " '" + requested + "' in this " +
                                 fileWords + "; its " + noun + "s: " + listing);
        return requested;
    }
    if (numeric.size() != 1) // several: the caller names the way to choose, in its own words
        throw RecordingError(
            "this " + fileWords + " holds " + plural(numeric.size(), "numeric " + noun + "s") +
                "; its " + noun + "s: " + listing,
            0, 0, numeric.empty() ? RecordingMissing::Nothing : RecordingMissing::Variable);
    return numeric[0];
}

void checkClaimedElements(uint64_t elements, bool compressed, uint64_t fileBytes,
                          const std::string& what) {
    // A file of 1000 bytes may claim 1000 elements, or 1032000 when compressed.
    const uint64_t most = compressed ? fileBytes * 1032 : fileBytes;
    if (elements > most)
        throw RecordingError(what + ": it claims " + plural(elements, "elements") +
                             " but the file holds " + plural(fileBytes, "bytes"));
}

void refuseTooLong(size_t samples, const RecordingChoice& choice) {
    throw RecordingTooLong(samples > 0 ? signalTooLongText(samples, choice.maxSamples)
                                       : signalTooLongText(choice.maxSamples),
                           choice.maxSamples, samples);
}

void checkLength(size_t samples, const RecordingChoice& choice) {
    // A channel of exactly maxSamples passes.
    if (choice.maxSamples > 0 && samples > choice.maxSamples)
        refuseTooLong(samples, choice);
}

// The noun is given in its plural form and loses its final "s" for 1: plural(1, "bytes") is "1
// byte".
std::string plural(size_t n, const std::string& noun) {
    std::string out = std::to_string(n) + " ";
    if (n == 1 && !noun.empty() && noun.back() == 's')
        return out + noun.substr(0, noun.size() - 1);
    return out + noun;
}

bool parseDecimal(std::string_view field, bool decimalComma, double& value) {
    // One pass checks the grammar (so that from_chars never sees infinity, NaN or hexadecimal)
    // and gathers up to 19 significant digits. When they make an integer below 2^53 and the
    // decimal exponent is at most 22 either way, the value is a product or quotient of two
    // exact doubles, which one correctly rounded operation gives correctly rounded; any other
    // number goes through from_chars.
    const size_t n = field.size();
    size_t i = 0;
    bool negative = false;
    if (i < n && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    uint64_t mantissa = 0;
    int digits = 0, fraction = 0; // significant digits gathered; digits after the point
    bool any = false, point = false, exact = true;
    for (; i < n; ++i) {
        const char c = field[i];
        if (c >= '0' && c <= '9') {
            any = true;
            // Leading zeros use up none of the 19 digits, but those after the point still count in
            // the scale: "0.005" gives mantissa 5 and fraction 3.
            if (mantissa == 0 && c == '0') {
                if (point)
                    ++fraction;
                continue;
            }
            if (digits < 19) {
                mantissa = mantissa * 10 + uint64_t(c - '0');
                ++digits;
                if (point)
                    ++fraction;
            } else {
                exact = false; // more digits than a uint64 holds
            }
        } else if (!point && (c == '.' || (decimalComma && c == ','))) {
            point = true;
        } else {
            break;
        }
    }
    // Refuses "", "-" and ".", while "5." and ".5" pass.
    if (!any)
        return false;
    long exponent = 0;
    if (i < n) {
        if (field[i] != 'e' && field[i] != 'E')
            return false;
        ++i;
        bool negativeExponent = false;
        if (i < n && (field[i] == '+' || field[i] == '-')) {
            negativeExponent = field[i] == '-';
            ++i;
        }
        if (i == n)
            return false;
        for (; i < n; ++i) {
            if (field[i] < '0' || field[i] > '9')
                return false;
            // Stops gathering once the exponent is far beyond the double range, so a long run of
            // digits cannot overflow it; from_chars reads the text itself.
            if (exponent < 100000)
                exponent = exponent * 10 + (field[i] - '0');
        }
        if (negativeExponent)
            exponent = -exponent;
    }
    static const double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // "1.25e3" has mantissa 125, fraction 2 and scale 1, hence 125 * 10 = 1250.
    const long scale = exponent - fraction;
    if (exact && mantissa < (uint64_t(1) << 53) && scale >= -22 && scale <= 22) {
        double v = double(mantissa);
        v = scale < 0 ? v / powers[-scale] : v * powers[scale];
        value = negative ? -v : v;
        return true;
    }
    // Leaves room in the buffer for the terminating zero that strtod_l needs.
    if (n >= 128)
        return false;
    char buffer[128];
    size_t b = 0;
    // The sign is left out because from_chars does not accept "+"; it is applied again at the end.
    for (size_t k = (field[0] == '+' || field[0] == '-') ? 1 : 0; k < n; ++k)
        buffer[b++] = field[k] == ',' ? '.' : field[k] == 'E' ? 'e' : field[k];
    double v = 0;
    const auto [end, ec] = std::from_chars(buffer, buffer + b, v);
    if (end != buffer + b)
        return false;
    if (ec == std::errc::result_out_of_range) {
        // Tell overflow from underflow the way strtod does, in the C locale.
        buffer[b] = '\0';
        locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
        v = strtod_l(buffer, nullptr, c);
        freelocale(c);
        // "1e400" becomes infinite and is refused; "1e-400" becomes 0 and is kept.
        if (std::isinf(v))
            return false;
    } else if (ec != std::errc()) {
        return false;
    }
    value = negative ? -v : v;
    return true;
}

std::string formatShortest(double value, bool decimalComma) {
    char buffer[64];
    // to_chars ignores the locale, hence the comma is put in afterwards: 0.5 becomes "0,5".
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string out(buffer, ec == std::errc() ? end : buffer);
    if (decimalComma)
        for (char& c : out)
            if (c == '.')
                c = ',';
    return out;
}
