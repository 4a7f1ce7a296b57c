// SPDX-License-Identifier: GPL-3.0-or-later
#include "atomic_file.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

const char kMarker[] = ".tarvex-";
constexpr size_t kMarkerLength = sizeof kMarker - 1;
constexpr size_t kSuffixLength = 6;
const char kSuffixLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

const char* const kForeignLinkReason =
    "The file is a symbolic link that another user made in a folder shared with everyone; it is "
    "not followed.";
const char* const kForeignFolderLinkReason =
    "A folder on the way is a symbolic link that another user made in a folder shared with "
    "everyone; it is not followed.";
const char* const kNotRegularReason =
    "The file is not a regular file (it is a pipe, a device or a socket).";

std::string reasonOf(int error) {
    return std::strerror(error);
}

// A descriptor closed with its owner.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd, other.fd);
        return *this;
    }
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    int get() const { return fd; }
    bool ok() const { return fd >= 0; }

private:
    int fd;
};

// "a/b/c" -> "a/b" and "c"; "c" -> "." and "c"; "/c" -> "/" and "c"; "a/" -> "a" and "".
std::pair<std::string, std::string> splitPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Whether the system would refuse to follow the link `link` (its lstat) found in `folder`: another
// user's link in a sticky folder that everyone may write could point anywhere the victim can
// write (protected_symlinks). Sets `error` when the folder cannot be examined.
bool foreignLink(int folder, const struct stat& link, int& error) {
    struct stat st {};
    if (::fstat(folder, &st) != 0) {
        error = errno;
        return false;
    }
    const bool shared = (st.st_mode & S_ISVTX) && (st.st_mode & S_IWOTH);
    return shared && link.st_uid != ::geteuid() && link.st_uid != st.st_uid;
}

// The text of the link `name` in `folder`, or the reason it cannot be read.
std::string readLink(int folder, const std::string& name, std::string& text) {
    text.assign(PATH_MAX, '\0');
    const ssize_t n = ::readlinkat(folder, name.c_str(), text.data(), text.size());
    if (n < 0)
        return reasonOf(errno);
    if (static_cast<size_t>(n) >= text.size())
        return reasonOf(ENAMETOOLONG);
    text.resize(static_cast<size_t>(n));
    return {};
}

// Opens the folder `path` (relative to `base`, or absolute) as the system resolves it, one
// component at a time, with its rule for links in shared folders applied to every link on the
// way: another user's link in a shared sticky folder is refused rather than followed. `hops`
// counts the links followed, as the system limits them. Returns the reason of a refusal, or an
// empty string with the folder in `out`.
std::string openFolder(int base, const std::string& path, Descriptor& out, int& hops) {
    Descriptor at(
        ::openat(base, path.rfind('/', 0) == 0 ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!at.ok())
        return reasonOf(errno);
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        Descriptor next(
            ::openat(at.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.ok()) {
            at = std::move(next);
            continue;
        }
        const int openError = errno;
        struct stat st {};
        if (::fstatat(at.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(st.st_mode))
            return reasonOf(openError);
        if (++hops > 40)
            return reasonOf(ELOOP);
        int error = 0;
        if (foreignLink(at.get(), st, error))
            return kForeignFolderLinkReason;
        if (error != 0)
            return reasonOf(error);
        std::string link;
        if (std::string reason = readLink(at.get(), part, link); !reason.empty())
            return reason;
        if (std::string reason = openFolder(at.get(), link, next, hops); !reason.empty())
            return reason;
        at = std::move(next);
    }
    out = std::move(at);
    return {};
}

// The folder a file is written in (as a descriptor, so that paths near the system's length limit
// work for the longer temporary name too) and the file's name there.
struct Target {
    Descriptor folder;
    std::string name;
    bool exists = false;
    struct stat file {}; // when it exists
};

// Follows symbolic links from `path` to the file that is to be replaced or created, as the system
// would when opening it for writing, with its rule for links in shared folders. Returns the
// reason of a refusal, or an empty string.
std::string findTarget(const std::string& path, Target& t) {
    auto [folderPath, name] = splitPath(path);
    int hops = 0;
    if (std::string reason = openFolder(AT_FDCWD, folderPath, t.folder, hops); !reason.empty())
        return reason;
    for (; hops <= 40; ++hops) {
        if (name.empty() || name == "." || name == "..")
            return reasonOf(EISDIR);
        struct stat st {};
        if (::fstatat(t.folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                return reasonOf(errno);
            t.name = name; // a new file, or the one a dangling link names
            return {};
        }
        if (!S_ISLNK(st.st_mode)) {
            t.name = name;
            t.exists = true;
            t.file = st;
            return {};
        }
        int error = 0;
        if (foreignLink(t.folder.get(), st, error))
            return kForeignLinkReason;
        if (error != 0)
            return reasonOf(error);
        std::string link;
        if (std::string reason = readLink(t.folder.get(), name, link); !reason.empty())
            return reason;
        auto [linkFolder, linkName] = splitPath(link);
        if (linkFolder != ".") { // relative to the link's own folder, or absolute
            Descriptor next;
            if (std::string reason = openFolder(t.folder.get(), linkFolder, next, hops);
                !reason.empty())
                return reason;
            t.folder = std::move(next);
        }
        name = linkName;
    }
    return reasonOf(ELOOP);
}

bool isTemporaryName(const char* name) {
    const size_t length = std::strlen(name);
    if (length < 1 + kMarkerLength + kSuffixLength || name[0] != '.')
        return false;
    const char* suffix = name + length - kSuffixLength;
    if (std::strncmp(suffix - kMarkerLength, kMarker, kMarkerLength) != 0)
        return false;
    for (size_t i = 0; i < kSuffixLength; ++i)
        if (!std::strchr(kSuffixLetters, suffix[i]) || suffix[i] == '\0')
            return false;
    return true;
}

// Removes this user's temporary files in `folder` whose writer is gone: a writer holds a lock on
// its temporary file until it has been renamed, and the lock goes with the writer's process.
void removeAbandonedTemporaries(int folder) {
    const int readable = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable < 0)
        return; // a folder that may be written but not listed keeps them
    DIR* listing = ::fdopendir(readable);
    if (!listing) {
        ::close(readable);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        struct stat named {};
        // Only this user's regular files are opened at all.
        if (!isTemporaryName(entry->d_name) ||
            ::fstatat(folder, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(named.st_mode) || named.st_uid != ::geteuid())
            continue;
        Descriptor file(::openat(folder, entry->d_name,
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st {};
        struct stat now {};
        if (!file.ok() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // Still the file that was examined (not one made under the same name meanwhile).
        if (::fstatat(folder, entry->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_dev == st.st_dev && now.st_ino == st.st_ino)
            ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(listing);
}

std::string randomSuffix() {
    unsigned char bytes[kSuffixLength] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // No entropy source: the process and the clock still make clashes rare, and a clash
        // only costs another try.
        struct timespec ts {};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        unsigned long long seed = static_cast<unsigned long long>(ts.tv_nsec) ^
                                  (static_cast<unsigned long long>(::getpid()) << 20);
        for (unsigned char& b : bytes) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            b = static_cast<unsigned char>(seed >> 56);
        }
    }
    std::string suffix;
    for (unsigned char b : bytes)
        suffix.push_back(kSuffixLetters[b % (sizeof kSuffixLetters - 1)]);
    return suffix;
}

// Creates and locks a new temporary file for `t`. A new target's file is created with the mode
// of a new file (0666 less the umask); a replacement's with 0600 until its mode is copied.
std::string createTemporary(const Target& t, std::string& name, Descriptor& fd) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = temporaryFileName(t.name, randomSuffix());
        Descriptor created(::openat(t.folder.get(), name.c_str(),
                                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                    t.exists ? 0600 : 0666));
        if (!created.ok()) {
            if (errno == EEXIST)
                continue;
            return reasonOf(errno);
        }
        // A cleaner may have taken the file for abandoned between its creation and the lock;
        // where locks are not supported it is left alone by cleaners, which need the lock too.
        while (::flock(created.get(), LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat st {};
        if (::fstat(created.get(), &st) != 0)
            return reasonOf(errno);
        if (st.st_nlink == 0)
            continue;
        fd = std::move(created);
        return {};
    }
    return reasonOf(EEXIST);
}

bool writeAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

std::string temporaryFileName(const std::string& name, const std::string& suffix) {
    const size_t fixed = 1 + kMarkerLength + suffix.size();
    size_t keep = name.size();
    if (keep + fixed > NAME_MAX) {
        keep = NAME_MAX > fixed ? NAME_MAX - fixed : 0;
        // Not in the middle of a UTF-8 sequence, so that the name still shows as text.
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
            --keep;
    }
    return "." + name.substr(0, keep) + kMarker + suffix;
}

std::string writeFileAtomically(const std::string& path, std::string_view bytes) {
    Target t;
    if (std::string refusal = findTarget(path, t); !refusal.empty())
        return refusal;
    if (t.exists) {
        if (S_ISDIR(t.file.st_mode))
            return reasonOf(EISDIR);
        if (!S_ISREG(t.file.st_mode))
            return kNotRegularReason;
        if (::faccessat(t.folder.get(), t.name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) !=
            0)
            return reasonOf(errno);
    }
    removeAbandonedTemporaries(t.folder.get());

    std::string name;
    Descriptor fd;
    if (std::string reason = createTemporary(t, name, fd); !reason.empty())
        return reason;
    auto abandon = [&](int error) {
        ::unlinkat(t.folder.get(), name.c_str(), 0);
        return reasonOf(error);
    };
    if (t.exists) {
        // Owner and group as before where this user may give them (root always; others their own
        // groups); then the mode, which a change of owner may have cut.
        // Keeping them is not required: a user outside the group gets a file of their own group.
        if (::fchown(fd.get(), t.file.st_uid, t.file.st_gid) != 0 &&
            ::fchown(fd.get(), static_cast<uid_t>(-1), t.file.st_gid) != 0) {
        }
        if (::fchmod(fd.get(), t.file.st_mode & 07777) != 0)
            return abandon(errno);
    }
    // Written and closed through a second descriptor, so that the close reports what the file
    // system reports only then, while the first keeps the lock up to the rename.
    const int writer = ::dup(fd.get());
    if (writer < 0)
        return abandon(errno);
    if (!writeAll(writer, bytes) || ::fsync(writer) != 0) {
        const int error = errno;
        ::close(writer);
        return abandon(error);
    }
    if (::close(writer) != 0)
        return abandon(errno);
    if (::renameat(t.folder.get(), name.c_str(), t.folder.get(), t.name.c_str()) != 0)
        return abandon(errno);
    // The rename itself reaches the disk with the folder: a save is not done until it has. A
    // folder this user may write but not read cannot be opened to be flushed; the system offers
    // no other way, and the rename stands as it does for every program writing there.
    const Descriptor folder(::openat(t.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.ok())
        return errno == EACCES ? std::string() : reasonOf(errno);
    if (::fsync(folder.get()) != 0)
        return reasonOf(errno);
    return {};
}
