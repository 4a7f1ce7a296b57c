// SPDX-License-Identifier: GPL-3.0-or-later
#include "mat5_elements.h"

#include "format_common.h"
#include "matrix.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

// The data types and classes of the format that the walk needs.
constexpr uint32_t kMatrix = 14, kCompressed = 15;
// The start of a variable (its flags, dimensions, name and the tag of its real part) is looked for
// in this many bytes: MATLAB's names have at most 63 characters.
constexpr size_t kHeadBytes = 65536;

// Bytes of one element of a data type; 0 for a type that holds no numbers.
size_t elementBytes(uint32_t type) {
    switch (type) {
    case 1: // miINT8
    case 2: // miUINT8
        return 1;
    case 3: // miINT16
    case 4: // miUINT16
        return 2;
    case 5: // miINT32
    case 6: // miUINT32
    case 7: // miSINGLE
        return 4;
    case 9:  // miDOUBLE
    case 12: // miINT64
    case 13: // miUINT64
        return 8;
    default:
        return 0;
    }
}

uint32_t word(const std::string& b, size_t at, bool swap) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return swap ? __builtin_bswap32(v) : v;
}

std::string readAt(int fd, uint64_t at, size_t n) {
    if (lseek(fd, off_t(at), SEEK_SET) < 0)
        throw RecordingError(std::string("this MAT file cannot be read: ") + std::strerror(errno));
    std::string b(n, '\0');
    b.resize(readUpTo(fd, b.data(), n));
    return b;
}

// A data element's tag at `at` of `b`, in the long form or the small one (type and size in one
// word, the data in the next four bytes).
struct Tag {
    uint32_t type = 0, bytes = 0;
    size_t data = 0, next = 0;
};
bool tagAt(const std::string& b, size_t at, bool swap, Tag& t) {
    if (at > b.size() || b.size() - at < 8)
        return false;
    const uint32_t first = word(b, at, swap);
    if (first >> 16) {
        t = {first & 0xffff, first >> 16, at + 4, at + 8};
        return t.bytes <= 4;
    }
    t = {first, word(b, at + 4, swap), at + 8,
         at + 8 + (size_t(word(b, at + 4, swap)) + 7) / 8 * 8};
    return true;
}

// What the start of a matrix element (`b` begins at its tag) says.
struct MatrixHead {
    std::string name;
    uint32_t declared = 0; // the bytes after its tag
    bool numeric = false, complex = false;
    uint64_t elements = 1;
    bool hasReal = false;
    Tag real;
};
bool parseHead(const std::string& b, bool swap, MatrixHead& h) {
    Tag matrix, flags, dims, name;
    if (!tagAt(b, 0, swap, matrix) || matrix.type != kMatrix || !tagAt(b, 8, swap, flags) ||
        flags.bytes != 8 || flags.data + 8 > b.size() || !tagAt(b, flags.next, swap, dims) ||
        dims.data + dims.bytes > b.size() || !tagAt(b, dims.next, swap, name) ||
        name.data + name.bytes > b.size())
        return false;
    h.declared = matrix.bytes;
    const uint32_t f = word(b, flags.data, swap);
    h.numeric = (f & 0xff) >= 6 && (f & 0xff) <= 15; // mxDOUBLE to mxUINT64
    h.complex = (f & 0x800) != 0;
    for (size_t i = 0; i + 4 <= dims.bytes; i += 4)
        if (__builtin_mul_overflow(h.elements, uint64_t(word(b, dims.data + i, swap)), &h.elements))
            h.elements = UINT64_MAX;
    h.name.assign(b, name.data, name.bytes);
    h.hasReal = tagAt(b, name.next, swap, h.real);
    return true;
}

[[noreturn]] void damaged(const std::string& name, const std::string& why) {
    throw RecordingError("this MAT file is damaged: the variable '" + name + "' " + why);
}

// The byte counts of a numeric variable's real part against its dimensions and its element.
void checkCounts(const MatrixHead& h) {
    if (!h.numeric || h.complex)
        return; // refused for what it is once read
    const size_t size = h.hasReal ? elementBytes(h.real.type) : 0;
    if (size == 0)
        damaged(h.name, "has no numeric data where its data should begin");
    uint64_t needed = 0;
    if (__builtin_mul_overflow(h.elements, uint64_t(size), &needed))
        needed = UINT64_MAX;
    if (h.real.bytes < needed)
        damaged(h.name, "holds " + plural(h.real.bytes, "bytes") + " of data where its " +
                            plural(h.elements, "elements") + " need " + std::to_string(needed));
    if (uint64_t(h.real.data) + h.real.bytes > 8 + uint64_t(h.declared))
        damaged(h.name, "has data running past its own end");
}

// Inflates `bytes` of the file from `start`, keeping the first `headLimit` bytes of the output
// in `head` and counting all of it in `total`; stops once `head` is full unless `toEnd`. Returns
// zlib's last status (Z_STREAM_END: the stream ended with its check value right) and its message.
int inflateElement(int fd, uint64_t start, uint64_t bytes, bool toEnd, std::string& head,
                   uint64_t& total, std::string& message) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        throw RecordingError("zlib cannot start inflating this MAT file's data");
    if (lseek(fd, off_t(start), SEEK_SET) < 0) {
        inflateEnd(&z);
        throw RecordingError(std::string("this MAT file cannot be read: ") + std::strerror(errno));
    }
    std::vector<unsigned char> in(1 << 16), out(1 << 16);
    uint64_t left = bytes;
    int status = Z_OK;
    total = 0;
    head.clear();
    while (true) {
        if (z.avail_in == 0 && left > 0) {
            const size_t n = readUpTo(fd, reinterpret_cast<char*>(in.data()),
                                      size_t(std::min<uint64_t>(left, in.size())));
            if (n == 0)
                break;
            left -= n;
            z.next_in = in.data();
            z.avail_in = unsigned(n);
        }
        z.next_out = out.data();
        z.avail_out = unsigned(out.size());
        status = inflate(&z, Z_NO_FLUSH);
        const size_t produced = out.size() - z.avail_out;
        head.append(reinterpret_cast<const char*>(out.data()),
                    std::min(produced, kHeadBytes - std::min(kHeadBytes, head.size())));
        total += produced;
        if (status == Z_STREAM_END || (status != Z_OK && status != Z_BUF_ERROR))
            break;
        if (status == Z_BUF_ERROR && z.avail_in == 0 && left == 0)
            break; // the element ends before the stream
        if (!toEnd && head.size() >= kHeadBytes)
            break;
    }
    message = z.msg ? z.msg : "";
    inflateEnd(&z);
    return status;
}

// What is wrong with the header of the matrix element whose start is `b` (its tag first), declaring
// what follows its tag; "" when nothing is, or when it is no matrix (the MAT library judges it).
// Its flags, dimensions and name must lie inside it, the dimensions within `b` (16384 of them at
// most), and a compressed one (`compressedBytes` > 0) can declare no more than zlib packs into
// its compressed bytes.
std::string headProblem(const std::string& b, bool swap, uint64_t compressedBytes) {
    Tag matrix;
    if (!tagAt(b, 0, swap, matrix) || matrix.type != kMatrix)
        return "";
    const uint64_t end = 8 + uint64_t(matrix.bytes);
    if (compressedBytes > 0 && end > 1032 * compressedBytes + 1032)
        return "declares " + plural(end, "bytes") + ", more than its " +
               plural(compressedBytes, "compressed bytes") + " can hold";
    size_t at = 8;
    for (int part = 0; part < 3; ++part) { // the array flags, the dimensions, the name
        Tag t;
        if (!tagAt(b, at, swap, t))
            return at + 8 > end ? "ends inside its own header" : "has a malformed header";
        if (t.data + uint64_t(t.bytes) > end)
            return "has a header running past its own end";
        // The MAT library reads the flags as 8 bytes and the dimensions right after them, and
        // steps over the dimensions by their count; the format's types and sizes make every
        // reader step alike.
        if (part == 0 && (t.bytes != 8 || t.next != 24))
            return "has array flags of " + plural(t.bytes, "bytes") + " where 8 belong";
        static const uint32_t kTypes[] = {6, 5, 1}; // miUINT32, miINT32, miINT8
        if (t.type != kTypes[part] || (part == 1 && (t.bytes < 8 || t.bytes % 4 != 0)))
            return "has a malformed header";
        if (t.data + uint64_t(t.bytes) > b.size())
            return "has a header of more than " + plural(kHeadBytes, "bytes");
        at = t.next;
    }
    return "";
}

// Walks the top-level data elements of the version 5 file `path`. Throws for an element running
// past the end of the file and for a matrix whose header is wrong (headProblem). Calls
// `visit(type, at, bytes, head, h, named)` for each matrix, compressed or not, with its first
// bytes (inflated) in `head` and, when `named`, what they say in `h`; stops when it returns true,
// and then returns true.
template <typename Visit> bool walkElements(const std::string& path, Visit visit) {
    const Descriptor fd = openForReading(path);
    struct stat st {};
    if (fstat(fd.get(), &st) != 0)
        throw RecordingError(std::string("this MAT file cannot be read: ") + std::strerror(errno));
    const uint64_t size = uint64_t(st.st_size);
    const std::string header = readAt(fd.get(), 0, 128);
    if (header.size() < 128)
        throw RecordingError("this MAT file is truncated: it ends inside its header");
    const bool bigEndian = header[126] == 'M' && header[127] == 'I';
    const bool swap = bigEndian != hostIsBigEndian();
    uint64_t at = 128;
    while (size - at >= 8) {
        const std::string tag = readAt(fd.get(), at, 8);
        const uint32_t type = word(tag, 0, swap), bytes = word(tag, 4, swap);
        const uint64_t end = at + 8 + bytes, there = std::min<uint64_t>(bytes, size - at - 8);
        std::string head;
        uint64_t total = 0;
        std::string message;
        if (type == kCompressed)
            inflateElement(fd.get(), at + 8, there, false, head, total, message);
        else if (type == kMatrix)
            head = readAt(fd.get(), at, size_t(std::min<uint64_t>(8 + there, kHeadBytes)));
        MatrixHead h;
        const bool named = (type == kCompressed || type == kMatrix) && parseHead(head, swap, h);
        const std::string which =
            named ? "the variable '" + h.name + "'" : std::string("a variable");
        if (end > size)
            throw RecordingError("this MAT file is truncated: " + which + " ends at byte " +
                                 std::to_string(end) + " but the file holds " +
                                 plural(size, "bytes"));
        if (type == kCompressed || type == kMatrix) {
            const std::string problem = headProblem(head, swap, type == kCompressed ? bytes : 0);
            if (!problem.empty())
                throw RecordingError("this MAT file is damaged: " + which + " " + problem);
            if (visit(type, at, bytes, fd.get(), head, h, named))
                return true;
        }
        at = end;
    }
    return false;
}

} // namespace

void checkMat5Headers(const std::string& path) {
    walkElements(path, [](uint32_t, uint64_t, uint32_t, int, std::string&, const MatrixHead&,
                          bool) { return false; });
}

void checkMat5Variable(const std::string& path, const std::string& name) {
    const bool found = walkElements(path, [&](uint32_t type, uint64_t at, uint32_t bytes, int fd,
                                              std::string& head, const MatrixHead& h, bool named) {
        if (!named || h.name != name)
            return false;
        if (type == kCompressed) {
            uint64_t total = 0;
            std::string message;
            const int status = inflateElement(fd, at + 8, bytes, true, head, total, message);
            if (status != Z_STREAM_END)
                damaged(name, "does not inflate to its end (zlib: " +
                                  (message.empty() ? "the compressed data ends early" : message) +
                                  ")");
            if (total != 8 + uint64_t(h.declared))
                damaged(name, "inflates to " + plural(total, "bytes") + " where it declares " +
                                  std::to_string(8 + uint64_t(h.declared)));
        }
        checkCounts(h);
        return true;
    });
    if (!found)
        damaged(name, "is not found where the file's data elements lie");
}
