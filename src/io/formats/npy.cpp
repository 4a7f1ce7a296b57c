// SPDX-License-Identifier: GPL-3.0-or-later
#include "npy.h"

#include "channel_choice.h"
#include "format_common.h"
#include "matrix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The most bytes of the file held at once beside the samples.
constexpr size_t kPieceBytes = size_t(1) << 20;

// What the header says about the elements. `kind` and `itemSize` stay beside `type` because the
// size checks and the exactness check in rewriteNpy need them.
struct NpyHeader {
    bool bigEndian = false;
    char kind = 'f'; // 'f', 'i' or 'u'
    size_t itemSize = 8;
    ElementType type = ElementType::Float64;
    bool fortranOrder = false;
    std::vector<uint64_t> shape;
    // Counted from the start of the file, so it covers the magic, the version, the length field
    // and the dictionary.
    size_t dataOffset = 0;
    // The product of the dimensions. It starts at 1 so that the shape (), which has none, counts
    // as one element.
    uint64_t elements = 1;
};

// The message is one sentence that begins here, so `what` must continue it with a verb.
[[noreturn]] void refuse(const std::string& what) {
    throw RecordingError("this NumPy file " + what);
}

// A reader of the header's Python dictionary literal, the subset numpy writes.
class Literal {
public:
    // Holds a view, not a copy: the header's bytes must outlive the reader. Each method first
    // skips blanks and then moves forward only over what it accepts.
    explicit Literal(std::string_view text) : s_(text) {}
    void skipBlanks() {
        while (p_ < s_.size() &&
               (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\n' || s_[p_] == '\r'))
            ++p_;
    }
    // Consumes `c` only when it comes next. On false only blanks have been passed, so the caller
    // can try something else at the same place.
    bool take(char c) {
        skipBlanks();
        if (p_ < s_.size() && s_[p_] == c) {
            ++p_;
            return true;
        }
        return false;
    }
    void expect(char c) {
        if (!take(c))
            refuse(std::string("has a malformed header (expected '") + c + "')");
    }
    // The text up to the next quote of the kind that opened it. Backslashes are kept as ordinary
    // characters.
    std::string string() {
        skipBlanks();
        if (p_ >= s_.size() || (s_[p_] != '\'' && s_[p_] != '"'))
            refuse("has a malformed header (expected a quoted name)");
        const char quote = s_[p_++];
        const size_t end = s_.find(quote, p_);
        if (end == std::string_view::npos)
            refuse("has a malformed header (a quote is not closed)");
        std::string out(s_.substr(p_, end - p_));
        p_ = end + 1;
        return out;
    }
    bool boolean() {
        skipBlanks();
        // `p_` never passes the end of the text, so substr does not throw; near the end it gives a
        // shorter piece, which simply compares unequal.
        if (s_.substr(p_, 4) == "True") {
            p_ += 4;
            return true;
        }
        if (s_.substr(p_, 5) == "False") {
            p_ += 5;
            return false;
        }
        refuse("has a malformed header (fortran_order is neither True nor False)");
    }
    uint64_t integer() {
        skipBlanks();
        uint64_t v = 0;
        const size_t start = p_;
        while (p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9') {
            // Checked before the multiplication: from at most 2^56, ten times the value plus a
            // digit still fits in 64 bits, so `v` cannot wrap round to a small, plausible
            // dimension.
            if (v > (uint64_t(1) << 56))
                refuse("has a dimension too large to be real");
            v = v * 10 + uint64_t(s_[p_++] - '0');
        }
        // No digit was consumed, as with "-1" or a name.
        if (p_ == start)
            refuse("has a malformed header (a dimension is not a number)");
        if (p_ < s_.size() && s_[p_] == 'L')
            ++p_; // written by Python 2
        return v;
    }
    bool atEnd() {
        skipBlanks();
        return p_ == s_.size();
    }
    // Looks without consuming; the end of the text reads as a zero character.
    char peek() {
        skipBlanks();
        return p_ < s_.size() ? s_[p_] : '\0';
    }

private:
    std::string_view s_;
    size_t p_ = 0;
};

// Splits a type such as "<i2" into byte order '<', kind 'i' and size 2, which gives Int16. What it
// accepts has an entry in the tables below, so the lookup at the end needs no check of its own.
void readDescr(const std::string& descr, NpyHeader& h) {
    if (descr.size() < 3)
        refuse("holds elements of type '" + descr + "', which is not read");
    const char order = descr[0];
    h.kind = descr[1];
    const std::string size = descr.substr(2);
    if (order != '<' && order != '>' && order != '|' && order != '=')
        refuse("holds elements of type '" + descr + "', which is not read");
    // '=' is the writer's own order, which the file does not say: this machine's is the best guess.
    h.bigEndian = order == '>' || (order == '=' && hostIsBigEndian());
    if (h.kind == 'c')
        refuse("holds complex numbers ('" + descr + "'); only real numbers are read");
    if (h.kind != 'f' && h.kind != 'i' && h.kind != 'u')
        refuse("holds elements of type '" + descr +
               "'; only floats (f4, f8) and integers (i1-i8, u1-u8) are read");
    // Compared as a whole string, so that "16" is refused and not read as 1.
    if (size == "1" || size == "2" || size == "4" || size == "8")
        h.itemSize = size_t(size[0] - '0');
    else
        refuse("holds elements of type '" + descr + "', which is not read");
    // This also keeps `k - 2` below from going under zero for floats.
    if (h.kind == 'f' && h.itemSize < 4)
        refuse("holds " + std::to_string(h.itemSize * 8) + "-bit floats ('" + descr +
               "'); only f4 and f8 are read");
    // '|' says that byte order does not apply, which can only be true of single bytes.
    if (order == '|' && h.itemSize != 1)
        refuse("holds elements of type '" + descr + "' without a byte order");
    static const ElementType floats[] = {ElementType::Float32, ElementType::Float64};
    static const ElementType ints[] = {ElementType::Int8, ElementType::Int16, ElementType::Int32,
                                       ElementType::Int64};
    static const ElementType uints[] = {ElementType::UInt8, ElementType::UInt16,
                                        ElementType::UInt32, ElementType::UInt64};
    // The base-2 logarithm of the size: 1, 2, 4, 8 give 0, 1, 2, 3. The float table starts at 4
    // bytes, hence its index `k - 2`: f8 gives 1, Float64.
    const size_t k = h.itemSize == 1 ? 0 : h.itemSize == 2 ? 1 : h.itemSize == 4 ? 2 : 3;
    h.type = h.kind == 'f' ? floats[k - 2] : h.kind == 'i' ? ints[k] : uints[k];
}

// Parses the prefix and the dictionary. `bytes` may stop right after the header; whether the
// elements are all there is for layout to check against the file's size.
NpyHeader readHeader(std::string_view bytes) {
    static const char magic[] = "\x93NUMPY";
    if (bytes.size() < 10 || std::memcmp(bytes.data(), magic, 6) != 0)
        refuse("is too short to hold its header");
    const unsigned major = static_cast<unsigned char>(bytes[6]);
    if (major < 1 || major > 3)
        refuse("has format version " + std::to_string(major) + "; versions 1 to 3 are read");
    // The cast to unsigned char comes first: a char of 0x80 or more may be negative and would fill
    // the upper bits of the length with ones.
    const auto byte = [&](size_t i) { return uint64_t(static_cast<unsigned char>(bytes[i])); };
    size_t headerLength = 0, headerStart = 0;
    if (major == 1) {
        // Version 1 has a two-byte length, least significant byte first, at bytes 8 and 9: 0x76
        // 0x00 is 118, so the data starts at 10 + 118 = 128. Later versions use four bytes and
        // start the dictionary at 12.
        headerLength = size_t(byte(8) | byte(9) << 8);
        headerStart = 10;
    } else {
        if (bytes.size() < 12)
            refuse("is too short to hold its header");
        headerLength = size_t(byte(8) | byte(9) << 8 | byte(10) << 16 | byte(11) << 24);
        headerStart = 12;
    }
    // The size was checked to be at least `headerStart`, so the subtraction cannot wrap.
    if (headerLength > bytes.size() - headerStart)
        refuse("is truncated: it ends inside its header");
    NpyHeader h;
    h.dataOffset = headerStart + headerLength;
    Literal lit(bytes.substr(headerStart, headerLength));
    lit.expect('{');
    bool haveDescr = false, haveOrder = false, haveShape = false;
    // Testing for the brace at the top of each round accepts the comma that numpy leaves after the
    // last entry. An empty dictionary also passes here and is refused below for its missing keys.
    while (!lit.take('}')) {
        const std::string key = lit.string();
        lit.expect(':');
        if (key == "descr") {
            // A structured type is a list, which lit.string() would report only as a malformed
            // header.
            if (lit.peek() == '[')
                refuse("holds a structured array; only plain numbers are read");
            readDescr(lit.string(), h);
            haveDescr = true;
        } else if (key == "fortran_order") {
            h.fortranOrder = lit.boolean();
            haveOrder = true;
        } else if (key == "shape") {
            lit.expect('(');
            // Accepts "()", which leaves the shape empty, "(5,)", where the round after the comma
            // finds the parenthesis, and "(3, 4)".
            while (!lit.take(')')) {
                h.shape.push_back(lit.integer());
                if (!lit.take(',')) {
                    lit.expect(')');
                    break;
                }
            }
            haveShape = true;
        } else {
            refuse("has an unknown entry '" + key + "' in its header");
        }
        if (!lit.take(',')) {
            lit.expect('}');
            break;
        }
    }
    if (!lit.atEnd())
        refuse("has a malformed header (text after the dictionary)");
    if (!haveDescr || !haveOrder || !haveShape)
        refuse("has a header without descr, fortran_order or shape");
    // A wrapped product could look small enough to fit the file and pass the size check in layout.
    for (const uint64_t d : h.shape)
        if (__builtin_mul_overflow(h.elements, d, &h.elements))
            refuse("has a shape too large to be real");
    return h;
}

// A 64-bit integer element as stored, for the check that a double holds it exactly.
template <typename T> T rawElement(const unsigned char* data, size_t i, bool bigEndian) {
    unsigned char b[sizeof(T)];
    std::memcpy(b, data + i * sizeof(T), sizeof(T));
    if (bigEndian != hostIsBigEndian())
        std::reverse(b, b + sizeof(T));
    T v;
    std::memcpy(&v, b, sizeof(T));
    return v;
}

// What the readers and the writer share once the header has been checked. `column` counts channels
// from 0, and it is a row's number when the channels are rows.
struct Layout {
    NpyHeader header;
    MatrixLayout matrix;
    size_t column = 0;
    std::vector<std::string> warnings;
};

// The layout of the array whose file of `fileBytes` bytes starts with `start` (its header whole,
// unless the file ends inside it), checked against that size before anything is allocated.
Layout layout(std::string_view start, uint64_t fileBytes, const RecordingChoice& choice) {
    Layout l;
    NpyHeader& h = l.header = readHeader(start);
    if (h.shape.size() > 2)
        refuse("holds a " + std::to_string(h.shape.size()) +
               "-dimensional array; a vector or a matrix of columns is read");
    // Cannot wrap: readHeader made sure that the header ends inside `start`, which is no longer
    // than the file.
    const uint64_t available = fileBytes - h.dataOffset;
    // Divided rather than multiplied, because elements times size could overflow. With 100 bytes
    // available and 8-byte items, 12 elements pass and 13 are refused. After this check the
    // product is at most the file's size.
    if (h.elements > available / h.itemSize)
        refuse("is truncated: its header gives " + plural(h.elements, "elements") + " (" +
               std::to_string(h.elements * h.itemSize) + " bytes) but " +
               plural(available, "bytes") + " follow it");
    if (h.elements * h.itemSize < available)
        l.warnings.push_back(plural(available - h.elements * h.itemSize, "bytes") +
                             " follow the array's data and are ignored");
    // Must come before matrixLayout, which needs both dimensions to be at least 1.
    if (h.elements == 0)
        refuse("holds an empty array");
    // The shapes (n,) and () become a single column of n or 1 elements.
    const size_t rows = h.shape.size() == 2 ? size_t(h.shape[0]) : size_t(h.elements);
    const size_t columns = h.shape.size() == 2 ? size_t(h.shape[1]) : 1;
    l.matrix = matrixLayout(rows, columns, h.fortranOrder, choice.orientation, "this NumPy array");
    // The header has no names for its columns, so these stay empty, one for each channel.
    std::vector<std::string> names(l.matrix.channels);
    l.column = chooseChannel(
        choice.channel, l.matrix.channelsAreColumns
                            ? ChannelList{"a NumPy array", "columns", ChannelChoice::Column, names}
                            : ChannelList{"a NumPy array", "rows", ChannelChoice::Channel, names});
    return l;
}

// The recording of the chosen channel, its samples not yet read.
Recording emptyRecording(const Layout& l) {
    Recording r;
    r.format = "npy";
    r.channel = static_cast<int>(l.column);
    r.channelCount = static_cast<int>(l.matrix.channels);
    r.warnings = l.warnings;
    return r;
}

// Points into `bytes`, so it is valid only as long as they are.
const unsigned char* dataOf(std::string_view bytes, const NpyHeader& h) {
    return reinterpret_cast<const unsigned char*>(bytes.data()) + h.dataOffset;
}

} // namespace

Recording parseNpy(std::string_view bytes, const RecordingChoice& choice) {
    const Layout l = layout(bytes, bytes.size(), choice);
    // Before the resize, so that a column over the caller's limit is refused without allocating
    // for it.
    checkLength(l.matrix.length, choice);
    Recording r = emptyRecording(l);
    r.samples.resize(l.matrix.length);
    // For channel 2, counted from 0, of a row-major matrix with 3 columns, this starts at element
    // 2 and steps by 3.
    convertElements(l.header.type, dataOf(bytes, l.header), l.header.bigEndian,
                    l.matrix.index(l.column, 0), l.matrix.stride(), l.matrix.length,
                    r.samples.data());
    return r;
}

Recording parseNpyRows(std::string_view bytes, const RecordingChoice& choice, size_t first,
                       size_t count, size_t& rows) {
    const Layout l = layout(bytes, bytes.size(), choice);
    rows = l.matrix.length;
    Recording r = emptyRecording(l);
    // Clamped first so that `rows - from` cannot wrap. Of 100 rows, first 90 with count 20 gives
    // 10 samples, and first 150 gives none.
    const size_t from = std::min(first, rows);
    r.samples.resize(std::min(count, rows - from));
    convertElements(l.header.type, dataOf(bytes, l.header), l.header.bigEndian,
                    l.matrix.index(l.column, from), l.matrix.stride(), r.samples.size(),
                    r.samples.data());
    return r;
}

Recording readNpyFile(const std::string& path, const RecordingChoice& choice) {
    const Descriptor file = openForReading(path);
    const int fd = file.get();
    // Asked of the open descriptor, not the path, so that the size belongs to the file that is
    // read below.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw RecordingError("is not a regular file");
    const uint64_t fileBytes = uint64_t(st.st_size);
    // The header: 10 or 12 bytes that give its length, then the dictionary, no longer than the
    // file.
    std::string start(size_t(std::min<uint64_t>(fileBytes, 12)), '\0');
    start.resize(readUpTo(fd, start.data(), start.size()));
    // Only finds how much more to read. A start that is too short or has another magic is left as
    // it is for readHeader to refuse.
    if (start.size() >= 12 && std::memcmp(start.data(), "\x93NUMPY", 6) == 0) {
        const auto byte = [&](size_t i) { return uint64_t(static_cast<unsigned char>(start[i])); };
        const uint64_t length = start[6] == 1
                                    ? byte(8) | byte(9) << 8
                                    : byte(8) | byte(9) << 8 | byte(10) << 16 | byte(11) << 24;
        // The cap keeps a false length from allocating more than the file's size. A version 1
        // header starts at 10, so up to two bytes of data come along; readHeader cuts the
        // dictionary by its own length and ignores them.
        const size_t whole = size_t(std::min<uint64_t>(fileBytes, 12 + length));
        const size_t old = start.size();
        start.resize(whole);
        start.resize(old + readUpTo(fd, start.data() + old, whole - old));
    }
    // Takes the file's size, not that of `start`, which holds little more than the header.
    const Layout l = layout(start, fileBytes, choice);
    checkLength(l.matrix.length, choice);
    Recording r = emptyRecording(l);
    try {
        r.samples.resize(l.matrix.length);
    } catch (const std::bad_alloc&) {
        throw RecordingError("does not fit in memory");
    }
    // The channel's elements, a piece of the file at a time: a bounded buffer beside the samples.
    const NpyHeader& h = l.header;
    const size_t stride = l.matrix.stride();
    // How many samples, `stride` elements apart, span at most one piece. For 8-byte items a piece
    // is 131072 elements: stride 4 gives 131071 / 4 + 1 = 32768 samples, spanning 131069 elements.
    // A stride wider than the piece gives one sample at a time.
    const size_t perPiece = (kPieceBytes / h.itemSize - 1) / stride + 1; // samples, at least 1
    std::vector<unsigned char> piece;
    for (size_t i = 0; i < l.matrix.length;) {
        const size_t count = std::min(perPiece, l.matrix.length - i);
        // Ends with the last sample, not a full stride after it: for the last column of a
        // row-major matrix those further elements would lie past the end of the data.
        const size_t bytes = ((count - 1) * stride + 1) * h.itemSize;
        // Each piece has its own absolute position, since the elements between the last sample of
        // one piece and the first of the next are not read.
        const uint64_t at = h.dataOffset + uint64_t(l.matrix.index(l.column, i)) * h.itemSize;
        piece.resize(bytes);
        if (::lseek(fd, off_t(at), SEEK_SET) != off_t(at) ||
            readUpTo(fd, reinterpret_cast<char*>(piece.data()), bytes) != bytes)
            throw RecordingError(kChangedWhileRead); // it was long enough when it was opened
        convertElements(h.type, piece.data(), h.bigEndian, 0, stride, count, &r.samples[i]);
        i += count;
    }
    return r;
}

std::string rewriteNpy(std::string_view bytes, const RecordingChoice& choice,
                       const std::vector<double>& values) {
    const Layout l = layout(bytes, bytes.size(), choice);
    const size_t length = l.matrix.length;
    if (values.size() != length)
        throw RecordingError("the array's column has " + plural(length, "values") + " but " +
                             std::to_string(values.size()) + " were given to write");
    const NpyHeader& h = l.header;
    std::vector<double> all(size_t(h.elements));
    const unsigned char* data = dataOf(bytes, h);
    // Start 0 and stride 1 keep the elements in the order they are stored in, whatever the layout,
    // so shape and fortran_order can be written back unchanged.
    convertElements(h.type, data, h.bigEndian, 0, 1, all.size(), all.data());
    if (h.kind != 'f' && h.itemSize == 8) {
        // 64-bit integers beyond 2^53 do not survive the conversion: compare with the source.
        for (size_t i = 0; i < all.size(); ++i) {
            // The bound comes first because the largest int64 rounds up to 2^63, and casting that
            // back is undefined. Below the bound, a value that was rounded differs from its
            // source: 2^53 + 1 comes back as 2^53.
            const bool exact = h.kind == 'i' ? all[i] < 9223372036854775808.0 &&
                                                   static_cast<int64_t>(all[i]) ==
                                                       rawElement<int64_t>(data, i, h.bigEndian)
                                             : all[i] < 18446744073709551616.0 &&
                                                   static_cast<uint64_t>(all[i]) ==
                                                       rawElement<uint64_t>(data, i, h.bigEndian);
            if (!exact)
                throw RecordingError("element " + std::to_string(i + 1) +
                                     " of the array is a 64-bit integer that a float64 file "
                                     "cannot hold exactly");
        }
    }
    // Uses the same index as reading does, so the values land on the elements that parseNpy takes
    // them from.
    for (size_t i = 0; i < length; ++i)
        all[l.matrix.index(l.column, i)] = values[i];

    std::string shape = "(";
    for (size_t i = 0; i < h.shape.size(); ++i)
        shape += (i ? ", " : "") + std::to_string(h.shape[i]);
    // Python needs the comma in a tuple of one, "(5,)"; without it the parentheses would hold a
    // plain number.
    shape += h.shape.size() == 1 ? ",)" : ")";
    std::string dict = "{'descr': '<f8', 'fortran_order': ";
    dict += h.fortranOrder ? "True" : "False";
    dict += ", 'shape': " + shape + ", }";
    size_t prefix = 10;
    // A version 1 length field holds at most 65535. The padded length is tested, not the bare one,
    // and a longer header gets the 12-byte prefix with a four-byte length.
    if ((dict.size() + 1 + prefix + 63) / 64 * 64 - prefix > 65535)
        prefix = 12;
    // Rounds prefix, dictionary and newline up to a multiple of 64, so that the data starts
    // aligned. Shape (3, 4) in C order gives 59 characters: 10 + 59 + 1 = 70 becomes 128, with 58
    // spaces before the newline.
    const size_t total = (prefix + dict.size() + 1 + 63) / 64 * 64;
    dict.append(total - prefix - dict.size() - 1, ' ');
    dict += '\n';
    std::string out("\x93NUMPY", 6);
    out += static_cast<char>(prefix == 10 ? 1 : 2);
    out += '\0';
    // Taken after the padding and the newline, which the length must include, or a reader would
    // look for the data too early.
    const size_t len = dict.size();
    for (size_t i = 0; i < prefix - 8; ++i)
        out += static_cast<char>((len >> (8 * i)) & 0xff);
    out += dict;
    const size_t dataStart = out.size();
    out.resize(dataStart + all.size() * 8);
    // Copied in this machine's byte order; the loop below turns each group of 8 bytes round where
    // that is not the declared one.
    std::memcpy(out.data() + dataStart, all.data(), all.size() * 8);
    if (hostIsBigEndian()) // the header says little-endian
        for (size_t i = dataStart; i < out.size(); i += 8)
            std::reverse(out.begin() + long(i), out.begin() + long(i) + 8);
    return out;
}
