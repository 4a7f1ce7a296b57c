// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound.h"

#include "format_common.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sndfile.h>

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

// libsndfile reads what a file holds even when its header gives the sound data another length;
// it says so in its log only ("data : 8000 (should be 4999)").
void checkDataLength(Opened& o) {
    std::string log(16384, '\0');
    sf_command(o.file.get(), SFC_GET_LOG_INFO, log.data(), int(log.size()));
    log.resize(std::strlen(log.c_str()));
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
    std::vector<std::string> names(size_t(o.info.channels));
    o.channel = chooseChannel(choice.channel, {"a sound file", "channels", "--channel", names});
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

Recording readOpened(Opened& o) {
    Recording r;
    r.samples.reserve(size_t(o.info.frames));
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
    r.samples.reserve(wanted);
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
                         const std::vector<double>& values) {
    Opened o = open(path, choice);
    if (values.size() != size_t(o.info.frames))
        throw RecordingError("the channel has " + plural(size_t(o.info.frames), "samples") +
                             " but " + std::to_string(values.size()) + " were given to write");
    for (size_t i = 0; i < values.size(); ++i)
        if (!std::isfinite(values[i]))
            throw RecordingError("value " + std::to_string(i + 1) +
                                 " is not a finite number and cannot be written");
    const size_t channels = size_t(o.info.channels);
    SF_INFO outInfo{};
    outInfo.samplerate = o.info.samplerate;
    outInfo.channels = o.info.channels;
    const double dataBytes = double(values.size()) * double(channels) * 4.0;
    outInfo.format = (dataBytes > 4.0e9 ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_FLOAT;
    MemoryFile memory;
    SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
    SoundFile out(sf_open_virtual(&io, SFM_WRITE, &outInfo, &memory));
    if (!out)
        throw RecordingError(std::string("the sound library cannot write a float WAV file: ") +
                             sf_strerror(nullptr));
    size_t frame = 0;
    bool failed = false;
    readFrames(o, [&](const double* frames, size_t count) {
        std::vector<double> block(frames, frames + count * channels);
        for (size_t i = 0; i < count; ++i)
            block[i * channels + o.channel] = values[frame + i];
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

bool opensAsSound(const std::string& path) {
    SF_INFO info{};
    SoundFile f(sf_open(path.c_str(), SFM_READ, &info));
    return f != nullptr;
}
