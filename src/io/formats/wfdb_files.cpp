// SPDX-License-Identifier: GPL-3.0-or-later
// A WFDB record's files: its header and the signal files it names, confined to the header's
// folder.

#include "wfdb.h"

#include "format_common.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Supplies the signal-file bytes that the WFDB parsers ask for. readWfdbRecord and readWfdbPiece
// read the header whole, take its folder from the path and pass parseWfdb or parseWfdbPiece a
// lambda. When the parser calls it with a name out of the header, readSignalFile checks that name,
// resolves a link through realFolder, opens the entry relative to the open folder and reads the
// range. Refusals go through refuseFile, so their message names the signal file. An empty result
// from realFolder means the path could not be resolved, and the link is then refused.
std::string realFolder(const std::string& folder) {
    std::unique_ptr<char, decltype(&std::free)> real(realpath(folder.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

[[noreturn]] void refuseFile(const std::string& name, const std::string& why) {
    throw RecordingError("the signal file " + name + " that the header names " + why);
}

// The bytes [offset, offset + maxBytes) of the signal file `name` in `folder` (with its slash, or
// "" for the current one), fewer where it ends, and its size.
std::string readSignalFile(const std::string& folder, const std::string& name, uint64_t offset,
                           size_t maxBytes, uint64_t& fileSize) {
    // A NUL is refused because c_str() would end there, so the name opened would differ from the
    // name checked.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        refuseFile(name, "is not a file of the header's own folder; signal files are read from "
                         "beside their header only");
    // fstatat and openat below both look names up in this one open folder, even if its path is
    // renamed meanwhile.
    const Descriptor dir(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        refuseFile(name, std::string("cannot be opened: ") + std::strerror(errno));
    // A link may lead to another file of the same folder, never out of it: what is opened is
    // always an entry of this folder that is not a link.
    std::string entry = name;
    struct stat st {};
    // A missing entry falls through here, so that openat reports the reason.
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        const std::string target = realFolder(folder + name);
        const std::string here = realFolder(folder.empty() ? "." : folder);
        const size_t slash = target.rfind('/');
        // With the folder /data, a link resolving to /data/b.dat passes and entry becomes b.dat.
        // For a target directly under the root, slash is 0 and one character is kept, since the
        // root's own path is "/".
        if (target.empty() || here.empty() || slash == std::string::npos ||
            target.substr(0, slash == 0 ? 1 : slash) != here)
            refuseFile(name, "is a link leading out of the header's folder, which is not followed");
        entry = target.substr(slash + 1);
    }
    // O_NOFOLLOW makes the open fail if the entry has become a link since the check; O_NONBLOCK
    // keeps a named pipe from blocking the open before its type is tested.
    const Descriptor fd(::openat(dir.get(), entry.c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        refuseFile(name, std::string("cannot be opened: ") + std::strerror(errno));
    // Asked of the open descriptor, so type and size belong to the file actually read.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        refuseFile(name, "is not a regular file (a device, a named pipe or a folder); only "
                         "regular files are read");
    const FileState before = fileStateOf(fd.get());
    fileSize = uint64_t(st.st_size);
    // An offset past the end gives 0 instead of wrapping round. With 1000 bytes, offset 900 and
    // maxBytes 256, rest and size are both 100.
    const uint64_t rest = offset < fileSize ? fileSize - offset : 0;
    const size_t size = rest < maxBytes ? size_t(rest) : maxBytes;
    std::string bytes;
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        refuseFile(name, "does not fit in memory");
    }
    try {
        // A size above 0 implies offset < fileSize, so the offset fits off_t.
        if (offset > 0 && size > 0 && ::lseek(fd.get(), off_t(offset), SEEK_SET) < 0)
            throw RecordingError(std::string("cannot be read: ") + std::strerror(errno));
        bytes.resize(readUpTo(fd.get(), bytes.data(), size));
    } catch (const RecordingError& e) {
        // Adds the file's name to errors from the seek above as well as from readUpTo.
        refuseFile(name, e.message);
    }
    if (!(fileStateOf(fd.get()) == before))
        refuseFile(name, kChangedWhileRead);
    return bytes;
}

} // namespace

namespace {

std::string folderOf(const std::string& headerPath) {
    const size_t slash = headerPath.rfind('/');
    return slash == std::string::npos ? "" : headerPath.substr(0, slash + 1);
}

} // namespace

Recording readWfdbRecord(const std::string& headerPath, const RecordingChoice& choice) {
    const std::string header = readWholeFile(headerPath).str();
    const std::string folder = folderOf(headerPath);
    return parseWfdb(
        header,
        [&folder](const std::string& name, size_t maxBytes) {
            uint64_t size = 0;
            return readSignalFile(folder, name, 0, maxBytes, size);
        },
        choice);
}

Recording readWfdbPiece(const std::string& headerPath, const RecordingChoice& choice,
                        uint64_t first, uint64_t count, uint64_t& length) {
    const std::string header = readWholeFile(headerPath).str();
    const std::string folder = folderOf(headerPath);
    return parseWfdbPiece(
        header,
        [&folder](const std::string& name, uint64_t offset, size_t maxBytes, uint64_t& size) {
            return readSignalFile(folder, name, offset, maxBytes, size);
        },
        choice, first, count, length);
}
