// SPDX-License-Identifier: GPL-3.0-or-later
#include "mat4_headers.h"

#include "format_common.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bytes of one element of version 4's precisions (the type's P digit): double, single, int32,
// int16, uint16, uint8.
constexpr uint64_t kPrecisionBytes[] = {8, 4, 4, 2, 2, 1};

uint32_t word(const char* b, bool swap) {
    uint32_t v = 0;
    std::memcpy(&v, b, 4);
    return swap ? __builtin_bswap32(v) : v;
}

} // namespace

void checkMat4Headers(const std::string& path) {
    const Descriptor fd = openForReading(path);
    struct stat st {};
    if (fstat(fd.get(), &st) != 0)
        throw RecordingError(std::string("this MAT file cannot be read: ") + std::strerror(errno));
    const uint64_t size = uint64_t(st.st_size);
    uint64_t at = 0;
    bool swap = false;
    while (size - at >= 20) {
        char header[20];
        if (lseek(fd.get(), off_t(at), SEEK_SET) < 0 || readUpTo(fd.get(), header, 20) != 20)
            throw RecordingError(std::string("this MAT file cannot be read: ") +
                                 std::strerror(errno));
        // The type is MOPT in decimal (M the byte order, O zero, P the precision, T the kind):
        // read in this machine's order, or swapped when that gives no type of version 4.
        const auto valid = [](uint32_t t) {
            return t < 2000 && t / 100 % 10 == 0 && t / 10 % 10 <= 5 && t % 10 <= 2;
        };
        // The first header gives the byte order; the MAT library reads every later one in it,
        // whatever it holds, so one that is no header there is refused.
        uint32_t type = word(header, swap);
        if (at == 0 && !valid(type)) {
            swap = true;
            type = word(header, true);
        }
        if (!valid(type)) {
            if (at == 0)
                return; // not version 4: the library refuses it
            throw RecordingError("this MAT file is damaged: the " + std::to_string(size - at) +
                                 " bytes after its variables at byte " + std::to_string(at) +
                                 " hold no variable header");
        }
        // A sparse matrix gives its dimensions in its last row of data, as numbers the MAT library
        // allocates for (a 115-byte file took 13 s in it); no sparse matrix is read anyway.
        if (type % 10 == 2)
            throw RecordingError("this MAT file holds a sparse matrix (at byte " +
                                 std::to_string(at) +
                                 "), which is not read; save the signal as a full vector");
        const uint64_t rows = word(header + 4, swap), columns = word(header + 8, swap),
                       imaginary = word(header + 12, swap), name = word(header + 16, swap);
        uint64_t claimed = 0;
        if (__builtin_mul_overflow(rows, columns, &claimed) ||
            __builtin_mul_overflow(claimed, kPrecisionBytes[type / 10 % 10] * (imaginary ? 2 : 1),
                                   &claimed) ||
            __builtin_add_overflow(claimed, name, &claimed))
            claimed = UINT64_MAX;
        if (claimed > size - at - 20)
            throw RecordingError("this MAT file is truncated, or lies about a variable's size: "
                                 "a variable at byte " +
                                 std::to_string(at) + " claims " + plural(claimed, "bytes") +
                                 " where the file holds " + std::to_string(size - at - 20));
        // A name as MATLAB writes it: a letter first, its NUL last, within what a name can hold;
        // the MAT library reads anything else on, and allocates for what follows.
        if (name < 2 || name > 4096 || imaginary > 1 || size - at - 20 < name)
            throw RecordingError("this MAT file is damaged: the variable header at byte " +
                                 std::to_string(at) + " has no name, or an unreadable one");
        char text[4096];
        if (readUpTo(fd.get(), text, size_t(name)) != name || text[name - 1] != '\0' ||
            !((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')))
            throw RecordingError("this MAT file is damaged: the variable header at byte " +
                                 std::to_string(at) + " has no name, or an unreadable one");
        at += 20 + claimed;
    }
}
