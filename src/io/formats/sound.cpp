// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound.h"

#include "channel_choice.h"
#include "format_common.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Closer {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SoundFile = std::unique_ptr<SNDFILE, Closer>;

struct Opened {
    SoundFile file;
    SF_INFO info{};
    size_t channel = 0;
    std::vector<std::string> warnings;
};

// What libsndfile noted while it read the header.
std::string headerLog(Opened& o) {
    std::string log(16384, '\0');
    sf_command(o.file.get(), SFC_GET_LOG_INFO, log.data(), int(log.size()));
    log.resize(std::strlen(log.c_str()));
    return log;
}

// An AU header that puts its sound data inside itself (an offset below its 24 bytes) is read by
// libsndfile from the header's end, but a seek counts from the offset given: a piece would not
// be the same samples as the whole. Refused.
void checkDataOffset(Opened& o) {
    if ((o.info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_AU)
        return;
    const std::string log = headerLog(o);
    const std::string key = "Data Offset :";
    const size_t at = log.find(key);
    if (at == std::string::npos)
        return;
    const unsigned long long offset = std::strtoull(log.c_str() + at + key.size(), nullptr, 10);
    if (offset < 24)
        throw RecordingError("this AU file's header puts its sound data at byte " +
                             std::to_string(offset) + ", inside the 24-byte header itself");
}

// libsndfile reads what a file holds even when its header gives the sound data another length;
// it says so in its log only ("data : 8000 (should be 4999)").
void checkDataLength(Opened& o) {
    const std::string log = headerLog(o);
    size_t p = 0;
    while (p < log.size()) {
        size_t end = log.find('\n', p);
        if (end == std::string::npos)
            end = log.size();
        const std::string line = log.substr(p, end - p);
        p = end + 1;
        if (line.rfind("data", 0) != 0 && line.rfind("SSND", 0) != 0)
            continue;
        const size_t colon = line.find(':'), should = line.find("(should be ");
        if (colon == std::string::npos || should == std::string::npos)
            continue;
        const unsigned long long given = std::strtoull(line.c_str() + colon + 1, nullptr, 10);
        const unsigned long long held = std::strtoull(line.c_str() + should + 11, nullptr, 10);
        // Writers that stream leave the length 0 or all ones: unknown, not false.
        if (given == 0 || given == 0xffffffffULL || given == 0x7fffffffULL) {
            o.warnings.push_back("the header gives no length for the sound data; it is read to "
                                 "the end of the file");
            continue;
        }
        throw RecordingError("this sound file is truncated, or its header lies about its length: "
                             "the header gives " +
                             plural(size_t(given), "bytes") +
                             " of sound data where the file holds " + std::to_string(held));
    }
}

bool isChunkId(const unsigned char* id) {
    for (int i = 0; i < 4; ++i)
        if (id[i] < 0x20 || id[i] > 0x7e)
            return false;
    return true;
}

uint32_t little32(const unsigned char* b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// A RIFF WAVE file whose data chunk declares fewer bytes than follow it is read as short as it
// declares: a warning when the bytes after that chunk are not a chunk themselves (a writer that
// did not update the length, or cut bytes that were sound). "" for any other file.
std::string dataChunkWarning(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return "";
    struct stat st {};
    unsigned char b[12];
    std::string warning;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::pread(fd, b, 12, 0) == 12 &&
        std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WAVE", 4) == 0) {
        const uint64_t size = uint64_t(st.st_size);
        uint64_t pos = 12;
        while (pos + 8 <= size && ::pread(fd, b, 8, off_t(pos)) == 8) {
            const uint64_t length = little32(b + 4);
            const uint64_t end = pos + 8 + length + (length & 1);
            if (std::memcmp(b, "data", 4) != 0) {
                pos = end;
                continue;
            }
            if (end >= size)
                break;
            const uint64_t rest = size - end;
            if (rest >= 8 && ::pread(fd, b, 8, off_t(end)) == 8 && isChunkId(b) &&
                little32(b + 4) <= rest - 8)
                break;
            warning = "the header's data chunk gives " + plural(size_t(length), "bytes") +
                      " of sound, but " + plural(size_t(rest), "bytes") +
                      " that are no chunk follow it; only the sound the header gives is read";
            break;
        }
    }
    ::close(fd);
    return warning;
}

// Opens with `opener(info)`, which returns the library's handle or null.
template <typename Opener> Opened openWith(Opener opener, const RecordingChoice& choice) {
    Opened o;
    o.file.reset(opener(&o.info));
    if (!o.file)
        throw RecordingError(std::string("the sound library cannot open this file: ") +
                             sf_strerror(nullptr));
    if (o.info.channels < 1 || o.info.frames < 0)
        throw RecordingError("this sound file has no channels");
    checkDataLength(o);
    checkDataOffset(o);
    std::vector<std::string> names(size_t(o.info.channels));
    o.channel =
        chooseChannel(choice.channel, {"a sound file", "channels", ChannelChoice::Channel, names});
    return o;
}

Opened open(const std::string& path, const RecordingChoice& choice) {
    return openWith([&](SF_INFO* info) { return sf_open(path.c_str(), SFM_READ, info); }, choice);
}

// Every frame of the file, calling take(frames, count) for each block of interleaved doubles.
template <typename Take> void readFrames(Opened& o, Take take) {
    const size_t channels = size_t(o.info.channels);
    const sf_count_t block = 65536;
    std::vector<double> buffer(size_t(block) * channels);
    sf_count_t total = 0;
    while (true) {
        const sf_count_t got = sf_readf_double(o.file.get(), buffer.data(), block);
        if (got <= 0)
            break;
        take(buffer.data(), size_t(got));
        total += got;
    }
    if (sf_error(o.file.get()) != SF_ERR_NO_ERROR)
        throw RecordingError(std::string("the sound library cannot read this file: ") +
                             sf_strerror(o.file.get()));
    if (total < o.info.frames)
        throw RecordingError("this sound file is truncated: its header gives " +
                             plural(size_t(o.info.frames), "frames") + " but it holds " +
                             std::to_string(total));
    if (total == 0)
        throw RecordingError("this sound file holds no samples");
}

// The virtual file that libsndfile writes into: a string growing as needed.
struct MemoryFile {
    std::string bytes;
    sf_count_t position = 0;
};

sf_count_t memoryLength(void* user) {
    return sf_count_t(static_cast<MemoryFile*>(user)->bytes.size());
}
sf_count_t memorySeek(sf_count_t offset, int whence, void* user) {
    auto* m = static_cast<MemoryFile*>(user);
    const sf_count_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? m->position
                                                 : sf_count_t(m->bytes.size());
    if (base + offset < 0)
        return -1;
    m->position = base + offset;
    return m->position;
}
sf_count_t memoryRead(void* ptr, sf_count_t count, void* user) {
    auto* m = static_cast<MemoryFile*>(user);
    const sf_count_t size = sf_count_t(m->bytes.size());
    const sf_count_t n = m->position >= size ? 0 : std::min(count, size - m->position);
    std::memcpy(ptr, m->bytes.data() + m->position, size_t(n));
    m->position += n;
    return n;
}
sf_count_t memoryWrite(const void* ptr, sf_count_t count, void* user) {
    auto* m = static_cast<MemoryFile*>(user);
    const size_t end = size_t(m->position + count);
    if (end > m->bytes.size())
        m->bytes.resize(end);
    std::memcpy(m->bytes.data() + m->position, ptr, size_t(count));
    m->position += count;
    return count;
}
sf_count_t memoryTell(void* user) {
    return static_cast<MemoryFile*>(user)->position;
}

// The bits of an integer FLAC file's samples, else 0 (every other file is written as float WAV).
int flacBits(int format) {
    if ((format & SF_FORMAT_TYPEMASK) != SF_FORMAT_FLAC)
        return 0;
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
        return 8;
    case SF_FORMAT_PCM_16:
        return 16;
    case SF_FORMAT_PCM_24:
        return 24;
    default:
        return 0;
    }
}

// The frame count is the header's claim, which a damaged file can make as large as it likes (a
// 59-byte FLAC file claiming 10^11 frames): samples are reserved for no more than this many frames
// of it, and the vector grows from there as real samples arrive.
constexpr sf_count_t kLargestReserve = sf_count_t(1) << 22;

Recording readOpened(Opened& o) {
    Recording r;
    r.samples.reserve(size_t(std::clamp<sf_count_t>(o.info.frames, 0, kLargestReserve)));
    const size_t channels = size_t(o.info.channels);
    readFrames(o, [&](const double* frames, size_t count) {
        for (size_t i = 0; i < count; ++i)
            r.samples.push_back(frames[i * channels + o.channel]);
    });
    r.rate = o.info.samplerate;
    r.warnings = o.warnings;
    r.format = "sound";
    r.channel = static_cast<int>(o.channel);
    r.channelCount = o.info.channels;
    return r;
}

} // namespace

Recording readSound(const std::string& path, const RecordingChoice& choice) {
    Opened o = open(path, choice);
    if (const std::string warning = dataChunkWarning(path); !warning.empty())
        o.warnings.push_back(warning);
    return readOpened(o);
}

Recording readSoundFrames(const std::string& path, const RecordingChoice& choice, size_t first,
                          size_t count, size_t& frames) {
    Opened o = open(path, choice);
    frames = size_t(o.info.frames);
    Recording r;
    r.rate = o.info.samplerate;
    r.warnings = o.warnings;
    r.format = "sound";
    r.channel = static_cast<int>(o.channel);
    r.channelCount = o.info.channels;
    const size_t from = std::min(first, frames);
    const size_t wanted = std::min(count, frames - from);
    if (wanted == 0)
        return r;
    if (sf_seek(o.file.get(), sf_count_t(from), SEEK_SET) < 0)
        throw RecordingError(std::string("the sound library cannot seek in this file: ") +
                             sf_strerror(o.file.get()));
    const size_t channels = size_t(o.info.channels);
    std::vector<double> buffer(std::min<size_t>(wanted, 65536) * channels);
    r.samples.reserve(std::min(wanted, size_t(kLargestReserve)));
    while (r.samples.size() < wanted) {
        const size_t ask = std::min(wanted - r.samples.size(), buffer.size() / channels);
        const sf_count_t got = sf_readf_double(o.file.get(), buffer.data(), sf_count_t(ask));
        if (got <= 0)
            throw RecordingError("this sound file is truncated: its header gives " +
                                 plural(frames, "frames") + " but it ends before frame " +
                                 std::to_string(from + r.samples.size() + 1));
        for (size_t i = 0; i < size_t(got); ++i)
            r.samples.push_back(buffer[i * channels + o.channel]);
    }
    return r;
}

Recording readSoundBytes(std::string bytes, const RecordingChoice& choice) {
    MemoryFile memory{std::move(bytes), 0};
    SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
    Opened o = openWith(
        [&](SF_INFO* info) { return sf_open_virtual(&io, SFM_READ, info, &memory); }, choice);
    return readOpened(o);
}

std::string rewriteSound(const std::string& path, const RecordingChoice& choice,
                         const std::vector<ChannelValues>& replaced) {
    Opened o = open(path, choice);
    // The channel each replacement stands for, its values checked.
    std::vector<size_t> chosen;
    for (const ChannelValues& c : replaced) {
        std::vector<std::string> names(size_t(o.info.channels));
        chosen.push_back(
            chooseChannel(c.channel, {"a sound file", "channels", ChannelChoice::Channel, names}));
        const std::vector<double>& values = c.values;
        if (values.size() != size_t(o.info.frames))
            throw RecordingError("the channel has " + plural(size_t(o.info.frames), "samples") +
                                 " but " + std::to_string(values.size()) + " were given to write");
        for (size_t i = 0; i < values.size(); ++i)
            if (!std::isfinite(values[i]))
                throw RecordingError("value " + std::to_string(i + 1) +
                                     " is not a finite number and cannot be written");
    }
    const size_t channels = size_t(o.info.channels);
    SF_INFO outInfo{};
    outInfo.samplerate = o.info.samplerate;
    outInfo.channels = o.info.channels;
    const int bits = flacBits(o.info.format);
    if (bits > 0) {
        // The library maps [-1, 1) onto the integers: beyond, a value would wrap or be clipped.
        const double most = 1.0 - 0.5 / double(1L << (bits - 1));
        for (const ChannelValues& c : replaced)
            for (size_t i = 0; i < c.values.size(); ++i)
                if (const double v = c.values[i]; v < -1.0 || v >= most)
                    throw RecordingError(
                        "value " + std::to_string(i + 1) + " (" + formatShortest(v, false) +
                            ") lies outside what a " + std::to_string(bits) +
                            "-bit FLAC file holds (-1 to just below 1), and nothing is clipped",
                        0, 0, RecordingMissing::Range);
        outInfo.format = o.info.format;
    } else {
        const double dataBytes = double(o.info.frames) * double(channels) * 4.0;
        outInfo.format = (dataBytes > 4.0e9 ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_FLOAT;
    }
    MemoryFile memory;
    SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
    SoundFile out(sf_open_virtual(&io, SFM_WRITE, &outInfo, &memory));
    if (!out)
        throw RecordingError(std::string("the sound library cannot write a ") +
                             (bits > 0 ? "FLAC" : "float WAV") + " file: " + sf_strerror(nullptr));
    // The PEAK chunk holds the time it was written: the same input would give other bytes.
    sf_command(out.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // The library reads integers as k / 2^(bits-1) but writes x * (2^(bits-1) - 1): integers
    // go through as they are, so that the other channels keep every bit.
    double scale = 1;
    if (bits > 0) {
        sf_command(o.file.get(), SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
        sf_command(out.get(), SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
        scale = std::ldexp(1.0, bits - 1);
    }
    size_t frame = 0;
    bool failed = false;
    readFrames(o, [&](const double* frames, size_t count) {
        std::vector<double> block(frames, frames + count * channels);
        for (size_t k = 0; k < replaced.size(); ++k)
            for (size_t i = 0; i < count; ++i) {
                const double v = replaced[k].values[frame + i];
                block[i * channels + chosen[k]] = bits > 0 ? std::nearbyint(v * scale) : v;
            }
        frame += count;
        if (sf_writef_double(out.get(), block.data(), sf_count_t(count)) != sf_count_t(count))
            failed = true;
    });
    if (failed)
        throw RecordingError(std::string("the sound library failed to write: ") +
                             sf_strerror(out.get()));
    out.reset(); // finishes the header
    return std::move(memory.bytes);
}

std::string soundExtension(const std::string& path) {
    SF_INFO info{};
    SoundFile f(sf_open(path.c_str(), SFM_READ, &info));
    return f && flacBits(info.format) > 0 ? ".flac" : ".wav";
}

bool opensAsSound(const std::string& path) {
    SF_INFO info{};
    SoundFile f(sf_open(path.c_str(), SFM_READ, &info));
    return f != nullptr;
}
