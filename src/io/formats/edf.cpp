// SPDX-License-Identifier: GPL-3.0-or-later
#include "edf.h"

#include "channel_choice.h"
#include "format_common.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <edflib.h>
#include <memory>
#include <mutex>

namespace {

// Reads one signal of an EDF or BDF file as physical values through EDFlib, and writes new values
// by patching digital samples in a copy of the file's bytes. The readers open an EdfFile, choose a
// signal, fetch samples with readSamples and fill in the rest with describe. rewriteEdf takes only
// the signal numbers and scaling from EDFlib, then replaceSignal works out the byte layout itself.
// This mutex must be held for the whole life of an EdfFile, its closing included.
// looksLikeEdfHeader uses neither the lock nor the library.
std::mutex edflibLock; // EDFlib's table of open files is global

// Strips the blanks that pad fixed-width header fields, at both ends; a field of blanks alone
// becomes "".
std::string trimmed(const char* s) {
    std::string out(s);
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    size_t b = 0;
    while (b < out.size() && out[b] == ' ')
        ++b;
    return out.substr(b);
}

std::string fileWords(int type) {
    switch (type) {
    case EDFLIB_FILETYPE_EDFPLUS:
        return "an EDF+ file";
    case EDFLIB_FILETYPE_BDF:
        return "a BDF file";
    case EDFLIB_FILETYPE_BDFPLUS:
        return "a BDF+ file";
    default:
        return "an EDF file";
    }
}

// An open file: the header EDFlib read, closed again on destruction.
class EdfFile {
public:
    // The header struct has room for the library's maximum number of signals, so it lives on the
    // heap rather than the stack.
    explicit EdfFile(const std::string& path) : header_(std::make_unique<edf_hdr_struct>()) {
        // When opening fails, EDFlib leaves its error code in `filetype`, which is why that field
        // is handed to openFailure.
        if (edfopen_file_readonly(path.c_str(), header_.get(), EDFLIB_DO_NOT_READ_ANNOTATIONS) != 0)
            throw RecordingError(openFailure(header_->filetype));
        open_ = true;
    }
    ~EdfFile() {
        if (open_)
            edfclose_file(header_->handle);
    }
    // A copy would close the same EDFlib handle a second time.
    EdfFile(const EdfFile&) = delete;
    EdfFile& operator=(const EdfFile&) = delete;
    const edf_hdr_struct& header() const { return *header_; }

    // Names are listed in EDFlib's own order, so the index returned is also the signal number its
    // calls expect. Annotation signals are not among them.
    size_t choose(const RecordingChoice& choice) const {
        std::vector<std::string> names;
        for (int i = 0; i < header_->edfsignals; ++i)
            names.push_back(trimmed(header_->signalparam[i].label));
        return chooseChannel(choice.channel, {fileWords(header_->filetype), "signals",
                                              ChannelChoice::Channel, names});
    }

private:
    static std::string openFailure(int code) {
        switch (code) {
        case EDFLIB_FILE_IS_DISCONTINUOUS:
            return "this is a discontinuous EDF+ or BDF+ file (EDF+D): its data records have "
                   "gaps in time, which a signal of evenly spaced samples cannot show; only "
                   "continuous files are read";
        case EDFLIB_NO_SUCH_FILE_OR_DIRECTORY:
            return "cannot be opened";
        case EDFLIB_FILE_READ_ERROR:
            return "cannot be read";
        case EDFLIB_MALLOC_ERROR:
            return "does not fit in memory";
        case EDFLIB_MAXFILES_REACHED:
        case EDFLIB_FILE_ALREADY_OPENED:
            return "is already open too many times in this program";
        case EDFLIB_ARCH_ERROR:
            return "cannot be read on this machine";
        default:
            return "this EDF or BDF file is damaged: its header does not describe its content "
                   "(a truncated file, or a header that lies about the number or size of its "
                   "data records)";
        }
    }

    std::unique_ptr<edf_hdr_struct> header_;
    bool open_ = false;
};

// Reads a number from a fixed-width header field; the padding after it ends the parse, so "768
// " gives 768. A field past the end of the bytes or without a number gives -1, which is below the
// minimum each caller accepts.
long long field(const std::string& bytes, size_t offset, size_t width) {
    if (offset + width > bytes.size())
        return -1;
    const std::string text = bytes.substr(offset, width);
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    return end == text.c_str() ? -1 : v;
}

} // namespace

namespace {

// Samples [first, first + count) of signal `chosen` of the open file, through EDFlib's own seek
// and read of physical samples, so a piece holds what the whole read holds there.
void readSamples(const edf_hdr_struct& h, size_t chosen, uint64_t first, double* out,
                 size_t count) {
    if (count == 0)
        return;
    // edfseek returns the new position, so any other value means the sample could not be reached.
    if (edfseek(h.handle, int(chosen), static_cast<long long>(first), EDFSEEK_SET) !=
        static_cast<long long>(first))
        throw RecordingError("this EDF or BDF file cannot be read to its end");
    size_t done = 0;
    while (done < count) {
        // EDFlib takes the count as an int, so long signals are read in pieces of at most 16777216
        // samples: 20000000 takes a second piece of 3222784.
        const int want = int(std::min<size_t>(count - done, size_t(1) << 24));
        const int got = edfread_physical_samples(h.handle, int(chosen), want, out + done);
        // A short read just goes round again, but one that brings nothing must stop here or the
        // loop would never end.
        if (got <= 0)
            throw RecordingError("this EDF or BDF file cannot be read to its end");
        done += size_t(got);
    }
}

// The fields of a recording of signal `chosen` besides its samples.
void describe(const edf_hdr_struct& h, size_t chosen, Recording& r) {
    const edf_param_struct& s = h.signalparam[chosen];
    // The record duration is in EDFlib's units of 100 ns. 256 samples in a record of 5000000 units
    // (half a second) give 256 * 10000000 / 5000000 = 512 Hz. A duration of zero gives rate 0
    // instead of a division by zero.
    r.rate = h.datarecord_duration > 0
                 ? double(s.smp_in_datarecord) * double(EDFLIB_TIME_DIMENSION) /
                       double(h.datarecord_duration)
                 : 0;
    r.format = "edf";
    r.channel = static_cast<int>(chosen);
    r.channelCount = h.edfsignals;
    r.channelName = trimmed(s.label);
    r.unit = trimmed(s.physdimension);
}

} // namespace

Recording readEdf(const std::string& path, const RecordingChoice& choice) {
    // Declared before `file`, so it is released after the file has been closed, also when
    // something throws.
    std::lock_guard<std::mutex> lock(edflibLock);
    const EdfFile file(path);
    const edf_hdr_struct& h = file.header();
    const size_t chosen = file.choose(choice);
    const edf_param_struct& s = h.signalparam[chosen];
    Recording r;
    // Tested before the resize, where a negative count would turn into a huge unsigned size.
    if (s.smp_in_file <= 0)
        throw RecordingError("this signal holds no samples");
    try {
        r.samples.resize(size_t(s.smp_in_file));
    } catch (const std::bad_alloc&) {
        throw RecordingError("the signal does not fit in memory");
    }
    readSamples(h, chosen, 0, r.samples.data(), r.samples.size());
    describe(h, chosen, r);
    return r;
}

Recording readEdfSamples(const std::string& path, const RecordingChoice& choice, uint64_t first,
                         uint64_t count, uint64_t& length) {
    std::lock_guard<std::mutex> lock(edflibLock);
    const EdfFile file(path);
    const edf_hdr_struct& h = file.header();
    const size_t chosen = file.choose(choice);
    const long long inFile = h.signalparam[chosen].smp_in_file;
    if (inFile <= 0)
        throw RecordingError("this signal holds no samples");
    // Set before `first` is looked at, so a caller asking beyond the end still learns the signal's
    // length and gets a described recording without samples.
    length = uint64_t(inFile);
    Recording r;
    if (first < length) {
        try {
            // Clipped by subtraction because `first + count` could overflow. With length 1000,
            // first 900 and count 500, 100 samples are read.
            r.samples.resize(size_t(std::min(count, length - first)));
        } catch (const std::bad_alloc&) {
            throw RecordingError("the piece does not fit in memory");
        }
        readSamples(h, chosen, first, r.samples.data(), r.samples.size());
    }
    describe(h, chosen, r);
    return r;
}

namespace {

// Replaces the digital samples of signal `chosen` (counted without annotation signals), whose
// parameters EDFlib gave as `s`, in the whole file's `bytes`.
void replaceSignal(std::string& bytes, int type, long long records, size_t chosen,
                   const edf_param_struct& s, const std::vector<double>& values) {
    // A signal is replaced as a whole; there is no partial write.
    if (values.size() != size_t(s.smp_in_file))
        throw RecordingError("the signal has " + plural(size_t(s.smp_in_file), "samples") +
                             " but " + std::to_string(values.size()) + " were given to write");

    // The layout of the data records, from the header's fixed-width fields: EDFlib does not
    // count annotation signals, which take their place in every record all the same.
    const bool plus = type == EDFLIB_FILETYPE_EDFPLUS || type == EDFLIB_FILETYPE_BDFPLUS;
    const bool bdf = type == EDFLIB_FILETYPE_BDF || type == EDFLIB_FILETYPE_BDFPLUS;
    // BDF stores 24-bit samples, EDF 16-bit ones.
    const size_t sampleBytes = bdf ? 3 : 2;
    const long long headerBytes = field(bytes, 184, 8);
    const long long ns = field(bytes, 252, 4);
    // The header is 256 bytes for the file plus 256 for each signal, annotation signals included:
    // three signals make 1024.
    if (headerBytes < 256 || ns < 1 || headerBytes != 256 * (ns + 1))
        throw RecordingError("this EDF or BDF file's header gives an inconsistent size");
    size_t recordSamples = 0, before = 0, seen = 0;
    bool found = false;
    for (long long i = 0; i < ns; ++i) {
        const std::string label = bytes.substr(size_t(256 + 16 * i), 16);
        // Each header field is stored for all signals in turn, and those ahead of the samples per
        // record take 216 bytes a signal. With two signals, the second one's count is at 256 + 432
        // + 8 = 696.
        const long long spr = field(bytes, size_t(256 + ns * 216 + 8 * i), 8);
        if (spr < 1)
            throw RecordingError("this EDF or BDF file's header gives a signal no samples");
        const bool annotations =
            plus && (label == "EDF Annotations " || label == "BDF Annotations ");
        // `seen` advances only on ordinary signals, which keeps it in step with EDFlib's numbering
        // in `chosen`. With an annotation signal first, signal 0 is the second entry here.
        if (!annotations && seen++ == chosen) {
            before = recordSamples;
            found = true;
        }
        // Annotation signals are added too, since they take up room in each record.
        recordSamples += size_t(spr);
    }
    const size_t recordBytes = recordSamples * sampleBytes;
    const size_t perRecord = size_t(s.smp_in_datarecord);
    // Checked before the first byte changes. As records times samples per record equals the number
    // of values, `k / perRecord` below stays under `records`.
    if (!found || records < 0 ||
        size_t(headerBytes) + size_t(records) * recordBytes > bytes.size() ||
        size_t(records) * perRecord != values.size())
        throw RecordingError("this EDF or BDF file's layout does not match its header");

    // The inverse of EDFlib's scaling, physical = bitValue * (digital + offset). For 0 to 100 over
    // digital -500 to 500, bitValue is 0.1 and offset 500, so 12.34 becomes 123.4 - 500 = -376.6,
    // stored as -377 and read back as 12.3.
    const double bitValue = (s.phys_max - s.phys_min) / double(s.dig_max - s.dig_min);
    const double offset = s.phys_max / bitValue - double(s.dig_max);
    const std::string unit = trimmed(s.physdimension);
    for (size_t k = 0; k < values.size(); ++k) {
        const double digital = std::nearbyint(values[k] / bitValue - offset);
        // Written as a negation so that NaN, for which both comparisons are false, is refused as
        // well. The test follows the rounding, so a value less than half a step outside the range
        // still passes.
        if (!(digital >= s.dig_min && digital <= s.dig_max))
            throw RecordingError(
                "sample " + std::to_string(k + 1) + " (" + formatShortest(values[k], false) +
                    (unit.empty() ? "" : " " + unit) +
                    ") lies outside the signal's physical range " +
                    formatShortest(s.phys_min, false) + " to " + formatShortest(s.phys_max, false) +
                    ", which this file cannot hold",
                0, 0, RecordingMissing::Range);
        const long v = long(digital);
        // Skips the header, the whole records before this one, then the samples ahead of it in its
        // record. With a 768-byte header, 110 two-byte samples a record, 100 of them this signal's
        // and `before` 10, k = 250 lands at 768 + 2 * 220 + 60 * 2 = 1328.
        unsigned char* at = reinterpret_cast<unsigned char*>(bytes.data()) + headerBytes +
                            (k / perRecord) * recordBytes + (before + k % perRecord) * sampleBytes;
        // Low byte first, in two's complement: -377 is stored as 87 FE, and in BDF as 87 FE FF.
        at[0] = static_cast<unsigned char>(v & 0xff);
        at[1] = static_cast<unsigned char>((v >> 8) & 0xff);
        if (bdf)
            at[2] = static_cast<unsigned char>((v >> 16) & 0xff);
    }
}

} // namespace

std::string rewriteEdf(const std::string& path, const RecordingChoice& choice,
                       const std::vector<ChannelValues>& channels) {
    std::string bytes;
    std::vector<size_t> signals;
    std::vector<edf_param_struct> params;
    long long records = 0;
    int type = 0;
    {
        std::lock_guard<std::mutex> lock(edflibLock);
        const EdfFile file(path);
        for (const ChannelValues& c : channels) {
            // Each entry is resolved through the same choice with only the channel swapped.
            RecordingChoice one = choice;
            one.channel = c.channel;
            signals.push_back(file.choose(one));
            // Copied, because the header goes away with `file` at the end of this block while the
            // patching comes after it.
            params.push_back(file.header().signalparam[signals.back()]);
        }
        records = file.header().datarecords_in_file;
        type = file.header().filetype;
        bytes = readWholeFile(path).str();
    }
    // All channels are patched into the same bytes, so if two entries name one signal the later
    // wins. A throw here discards the copy, and the file on disk is not touched.
    for (size_t k = 0; k < channels.size(); ++k)
        replaceSignal(bytes, type, records, signals[k], params[k], channels[k].values);
    return bytes;
}

// Opens the file to find out, so it throws RecordingError for one that EDFlib refuses.
bool isBdf(const std::string& path) {
    std::lock_guard<std::mutex> lock(edflibLock);
    const EdfFile file(path);
    const int type = file.header().filetype;
    return type == EDFLIB_FILETYPE_BDF || type == EDFLIB_FILETYPE_BDFPLUS;
}

bool looksLikeEdfHeader(std::string_view start) {
    // EDF starts with "0" and seven blanks, BDF with byte FF and "BIOSEMI". That literal is split
    // because B is a hex digit and would otherwise be taken into the \xff escape.
    if (start.size() < 256 ||
        !(start.substr(0, 8) == "0       " || start.substr(0, 8) == "\xff"
                                                                    "BIOSEMI"))
        return false;
    const auto number = [&](size_t offset, size_t width) {
        long v = 0;
        bool digits = false;
        for (size_t i = offset; i < offset + width; ++i) {
            const char c = start[i];
            // The bound on `v` keeps the product from overflowing a long; blanks are skipped
            // wherever they stand, and any other character makes the field invalid.
            if (c >= '0' && c <= '9' && v < 100000000) {
                v = v * 10 + (c - '0');
                digits = true;
            } else if (c != ' ') {
                return -1L;
            }
        }
        return digits ? v : -1L;
    };
    const long headerBytes = number(184, 8), signals = number(252, 4);
    // The magic bytes alone are weak evidence, so the header size must also fit the signal count:
    // 2 signals need 768. An unreadable size is -1 and cannot match.
    return signals >= 0 && headerBytes == 256 * (signals + 1);
}
