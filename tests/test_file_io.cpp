// SPDX-License-Identifier: GPL-3.0-or-later
// Signal files on a real file system: reading files that change, read errors, endless streams,
// pipes and devices; and writing that replaces a file whole or not at all, on a disk that fills
// up, through links another user planted, over special and read-only files, under the longest
// names, and after writers that were killed.

#include "atomic_file.h"
#include "signal_reader.h"
#include "support/files.h"
#include "support/small_filesystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// A seam for the folder's flush: while set, fsync of a folder fails with EIO, as on a failing
// disk; every other fsync is the system's. Defined in the test program, it takes the place of the C
// library's for the code linked into it.
static std::atomic<bool> failFolderFlush{false};
extern "C" int fsync(int fd) {
    struct stat st {};
    if (failFolderFlush && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(syscall(SYS_fsync, fd));
}

namespace {

class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/tarvex-io-XXXXXX";
        folder = mkdtemp(pattern);
    }
    ~TempFolder() {
        for (const std::string& name : namesIn(folder))
            unlink((folder + "/" + name).c_str());
        rmdir(folder.c_str());
    }
    std::string file(const std::string& name) const { return folder + "/" + name; }
    std::string folder;
};

// The user "nobody": another user than the one running the tests (root in CI), or the victim
// whose rights a test runs with.
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

// Runs `act` with the rights of kOtherUser, in a child process that drops root's privileges as
// setpriv --reuid --regid --clear-groups does, and returns its result. Only when run as root.
std::string asOtherUser(const std::function<std::string()>& act) {
    int fds[2];
    if (pipe(fds) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        std::string result = "cannot drop privileges";
        if (setgroups(0, nullptr) == 0 && setresgid(kOtherGroup, kOtherGroup, kOtherGroup) == 0 &&
            setresuid(kOtherUser, kOtherUser, kOtherUser) == 0)
            result = act();
        if (write(fds[1], result.data(), result.size())) {
        }
        _exit(0);
    }
    close(fds[1]);
    std::string result;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return result;
}

// Opens the writing end of the pipe `path` once some reader has it open, until `stop` is set or
// five seconds have passed; a reader that waits for a writer is then released instead of
// hanging the test.
std::thread pipeReleaser(const std::string& path, std::atomic<bool>& stop) {
    return std::thread([path, &stop] {
        for (int i = 0; i < 500 && !stop; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                close(fd);
                return;
            }
        }
    });
}

// --- reading ------------------------------------------------------------------------------

TEST(ReadSignalFile, ReadsAFileAndRefusesWhatCannotBeRead) {
    TempFolder dir;
    writeBytes(dir.file("three.txt"), "1 2\r\n3\n");
    const ParseResult ok = readSignalFile(dir.file("three.txt"));
    EXPECT_EQ(ok.status, ParseStatus::Ok);
    EXPECT_EQ(ok.samples, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(readSignalFile(dir.file("missing.txt")).status, ParseStatus::CannotRead);
    EXPECT_EQ(readSignalFile(dir.folder).status, ParseStatus::CannotRead); // a folder
    // A file whose size the system gives as 0 although it has content.
    const ParseResult proc = readSignalFile("/proc/sys/kernel/pid_max");
    EXPECT_EQ(proc.status, ParseStatus::Ok);
    EXPECT_EQ(proc.samples.size(), 1u);
    writeBytes(dir.file("bad.txt"), "1 2 x 3");
    EXPECT_EQ(readSignalFile(dir.file("bad.txt")).status, ParseStatus::InvalidToken);
}

// Another program changes the file between two reads: whether it shrinks (a recording being
// rotated), grows (one still being written: the text may end in a cut number) or is rewritten in
// place with the same size (the text would mix two recordings), the reading fails instead of
// giving a signal that never was, and never crashes.
TEST(ReadSignal, AFileThatChangesWhileItIsReadIsRefused) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> change;
    };
    const Case cases[] = {
        {"truncated to nothing",
         [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 0), 0); }},
        {"truncated in the middle of a number",
         [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 20003), 0); }},
        {"grown", [](const std::string& p) { std::ofstream(p, std::ios::app) << "7 8 9\n"; }},
        {"rewritten in place, same size",
         [](const std::string& p) {
             std::string other;
             for (int i = 0; i < 10000; ++i)
                 other += "987.\n";
             std::fstream(p, std::ios::in | std::ios::out | std::ios::binary) << other;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const std::string path = dir.file("recording.txt");
        std::string text;
        for (int i = 0; i < 10000; ++i)
            text += "123.\n"; // 50,000 bytes
        writeBytes(path, text);
        // Times of long ago, so that a change within the clock's resolution still shows.
        const struct timespec old[2] = {{946684800, 0}, {946684800, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
        SignalReadOptions options;
        options.chunkBytes = 4096;
        int chunks = 0;
        options.afterChunk = [&](size_t) {
            if (++chunks == 2)
                c.change(path);
        };
        const ParseResult r = readSignalFile(path, options);
        EXPECT_GE(chunks, 2);
        EXPECT_EQ(r.status, ParseStatus::ReadFailed);
        EXPECT_EQ(r.failureReason, "The file changed while it was read.");
        EXPECT_TRUE(r.samples.empty());
    }
}

// A read that fails (memory that the process does not have mapped reads as an I/O error) is a
// read failure in the system's words, not a file that is missing.
TEST(ReadSignal, AReadErrorIsAReadFailure) {
    const ParseResult r = readSignalFile("/proc/self/mem");
    EXPECT_EQ(r.status, ParseStatus::ReadFailed);
    EXPECT_EQ(r.failureReason, std::strerror(EIO));
}

// The window takes regular files only and must never wait: a pipe without a writer, a device or
// a folder is refused at once. Without that option (tarvex-batch) a device is read and a named
// pipe waits for its writer, as any reader does.
TEST(ReadSignalFile, RegularFilesOnlyRefusesOtherFilesWithoutWaiting) {
    TempFolder dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink("pipe", dir.file("link-to-pipe").c_str()), 0);
    writeBytes(dir.file("fine.txt"), "1 2\n");
    ASSERT_EQ(symlink("fine.txt", dir.file("link-to-fine").c_str()), 0);
    SignalReadOptions regularOnly;
    regularOnly.regularFilesOnly = true;
    struct Case {
        std::string path;
        ParseStatus regularOnlyStatus, otherwise;
    };
    const Case cases[] = {
        {fifo, ParseStatus::CannotRead, ParseStatus::NoNumbers},
        {dir.file("link-to-pipe"), ParseStatus::CannotRead, ParseStatus::NoNumbers},
        {"/dev/null", ParseStatus::CannotRead, ParseStatus::NoNumbers},
        {dir.folder, ParseStatus::CannotRead, ParseStatus::CannotRead},
        {dir.file("link-to-fine"), ParseStatus::Ok, ParseStatus::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::atomic<bool> stop{false};
        std::thread releaser = pipeReleaser(fifo, stop);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(readSignalFile(c.path, regularOnly).status, c.regularOnlyStatus);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1))
            << "the open waited for a writer";
        stop = true;
        releaser.join();
        // Without the option, a pipe is read once the releaser opened and closed it: empty.
        std::atomic<bool> stopAgain{false};
        std::thread again = pipeReleaser(fifo, stopAgain);
        EXPECT_EQ(readSignalFile(c.path).status, c.otherwise);
        stopAgain = true;
        again.join();
    }
}

// Reading stops as soon as the input is known to hold more numbers than the caller takes, after
// a chunk instead of at the end of an endless stream; a regular file read whole within a chunk is
// parsed, so that its exact count is known.
TEST(ReadSignal, StopsOnceTheInputHoldsMoreSamplesThanTaken) {
    std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([fd = fds[1]] {
        while (write(fd, "1\n2\n3\n4\n", 8) == 8) {
        } // endless, until the reader closes its end
        close(fd);
    });
    SignalReadOptions options;
    options.chunkBytes = 4096;
    options.maxSamples = 1000;
    size_t bytes = 0;
    options.afterChunk = [&](size_t n) { bytes = n; };
    const ParseResult endless = readSignal(fds[0], options);
    close(fds[0]);
    writer.join();
    EXPECT_EQ(endless.status, ParseStatus::TooLong);
    EXPECT_GT(endless.samplesCounted, 1000u);
    EXPECT_LE(bytes, 2 * options.chunkBytes);

    TempFolder dir;
    writeBytes(dir.file("six.txt"), "1 2 3 4 5 6\n");
    options.maxSamples = 5;
    const ParseResult six = readSignalFile(dir.file("six.txt"), options);
    EXPECT_EQ(six.status, ParseStatus::Ok);
    EXPECT_EQ(six.samples.size(), 6u);
    std::string big;
    for (int i = 0; i < 100000; ++i)
        big += "0.5\n";
    writeBytes(dir.file("big.txt"), big);
    const ParseResult stopped = readSignalFile(dir.file("big.txt"), options);
    EXPECT_EQ(stopped.status, ParseStatus::TooLong);
    EXPECT_EQ(bytes, options.chunkBytes);
}

// The progress callback sees the bytes read and the file's size, and cancels the reading.
TEST(ReadSignal, ProgressReportsTheSizeAndCancels) {
    TempFolder dir;
    writeBytes(dir.file("ten.txt"), std::string(10000, '1').replace(9999, 1, "\n"));
    SignalReadOptions options;
    options.chunkBytes = 4096;
    std::vector<std::pair<uint64_t, uint64_t>> seen;
    options.progress = [&](uint64_t done, uint64_t total) {
        seen.emplace_back(done, total);
        return seen.size() < 2;
    };
    EXPECT_EQ(readSignalFile(dir.file("ten.txt"), options).status, ParseStatus::Cancelled);
    EXPECT_EQ(seen, (std::vector<std::pair<uint64_t, uint64_t>>{{4096, 10000}, {8192, 10000}}));
}

TEST(ReadSignal, AnEndlessDeviceIsRefusedAfterOneChunk) {
    SignalReadOptions options;
    size_t read = 0;
    options.afterChunk = [&](size_t bytes) { read = bytes; };
    EXPECT_EQ(readSignalFile("/dev/zero", options).status, ParseStatus::InvalidToken);
    EXPECT_EQ(read, options.chunkBytes);
}

// A pipe from another program: read to its end, or refused as soon as foreign bytes arrive even
// when the writer never stops.
TEST(ReadSignal, ReadsPipesAndStopsAnEndlessOne) {
    std::signal(SIGPIPE, SIG_IGN); // the endless writer learns of the closed pipe from EPIPE
    for (const bool endless : {false, true}) {
        SCOPED_TRACE(endless ? "endless" : "finite");
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        std::thread writer([fd = fds[1], endless] {
            for (int i = 0; i < 1000; ++i)
                if (write(fd, "1 2 3\n", 6) != 6)
                    break;
            const std::string junk(4096, '\x01');
            while (endless && write(fd, junk.data(), junk.size()) > 0) {
            }
            close(fd);
        });
        const ParseResult r = readSignal(fds[0]);
        close(fds[0]);
        writer.join();
        EXPECT_EQ(r.status, endless ? ParseStatus::InvalidToken : ParseStatus::Ok);
        EXPECT_EQ(r.samples.size(), endless ? 0u : 3000u);
    }
}

// --- writing ------------------------------------------------------------------------------

TEST(WriteFileAtomically, ReplacesTheFileAndKeepsItsPermissionsAndLinks) {
    TempFolder dir;
    const std::string path = dir.file("reco.txt");
    writeBytes(path, "old content that is longer than the new\n");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(symlink("reco.txt", dir.file("link.txt").c_str()), 0);
    EXPECT_EQ(writeFileAtomically(dir.file("link.txt"), "1\n2\n"), "");
    EXPECT_EQ(readBytes(path), "1\n2\n");
    struct stat st {};
    ASSERT_EQ(lstat(dir.file("link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    const mode_t mask = umask(022);
    EXPECT_EQ(writeFileAtomically(dir.file("new.txt"), "3\n"), "");
    umask(mask);
    ASSERT_EQ(stat(dir.file("new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(namesIn(dir.folder), (std::vector<std::string>{"link.txt", "new.txt", "reco.txt"}));

    EXPECT_NE(writeFileAtomically(dir.file("no-such-folder/x.txt"), "1\n"), "");
}

TEST(WriteFileAtomically, AFullDiskLeavesTheOldFileAndNoNewOne) {
    SmallFilesystem disk(16 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "no full disk to test on: " << disk.skipReason();
    const std::string old(8839, '7');
    const std::string path = disk.path() + "/reco.txt";
    writeBytes(path, old);
    const std::string big(64 * 1024, '1');
    EXPECT_EQ(writeFileAtomically(path, big), std::strerror(ENOSPC));
    EXPECT_EQ(readBytes(path), old);
    EXPECT_EQ(writeFileAtomically(disk.path() + "/new.txt", big), std::strerror(ENOSPC));
    EXPECT_EQ(namesIn(disk.path()), std::vector<std::string>{"reco.txt"});
}

// Where a symbolic link at the target is followed: as the system follows links (its
// protected_symlinks rule), so that another user cannot plant a link in a shared folder such as
// /tmp and have the victim's save replace a file of the victim's elsewhere.
TEST(WriteFileAtomically, FollowsALinkInASharedFolderOnlyWhereTheSystemWould) {
    if (geteuid() != 0)
        GTEST_SKIP() << "links of another user are made by root";
    struct Case {
        const char* name;
        mode_t folderMode;
        uid_t folderOwner, linkOwner;
        bool followed;
    };
    const Case cases[] = {
        {"another user's link in a sticky folder everyone may write", 01777, 0, kOtherUser, false},
        {"the writer's own link there", 01777, 0, 0, true},
        {"a link of the folder's owner there", 01777, kOtherUser, kOtherUser, true},
        {"another user's link in a folder without the sticky bit", 0777, 0, kOtherUser, true},
    };
    for (const Case& c : cases)
        for (const bool folderLink : {false, true}) {
            SCOPED_TRACE(std::string(c.name) +
                         (folderLink ? ", a link to a folder on the way" : ""));
            TempFolder dir;
            ASSERT_EQ(mkdir(dir.file("mine").c_str(), 0700), 0);
            const std::string thesis = dir.file("mine/thesis.txt");
            writeBytes(thesis, "my thesis\n");
            ASSERT_EQ(mkdir(dir.file("shared").c_str(), 0700), 0);
            const std::string shared = dir.file("shared");
            // The file's own name, or a folder of the target's path, is the planted link.
            const std::string link = shared + (folderLink ? "/out" : "/run1.reco.txt");
            ASSERT_EQ(symlink(folderLink ? dir.file("mine").c_str() : thesis.c_str(), link.c_str()),
                      0);
            ASSERT_EQ(lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
            ASSERT_EQ(chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
            ASSERT_EQ(chmod(shared.c_str(), c.folderMode), 0);
            const std::string reason =
                writeFileAtomically(folderLink ? link + "/thesis.txt" : link, "1\n");
            EXPECT_EQ(readBytes(thesis), c.followed ? "1\n" : "my thesis\n");
            if (c.followed) {
                EXPECT_EQ(reason, "");
            } else {
                EXPECT_NE(reason.find(folderLink ? "A folder on the way is a symbolic link that "
                                                   "another user made"
                                                 : "The file is a symbolic link that another user "
                                                   "made"),
                          std::string::npos)
                    << reason;
            }
            struct stat st {};
            ASSERT_EQ(lstat(link.c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
            EXPECT_EQ(namesIn(shared),
                      std::vector<std::string>{folderLink ? "out" : "run1.reco.txt"});
            EXPECT_EQ(namesIn(dir.file("mine")), std::vector<std::string>{"thesis.txt"});
            unlink(link.c_str());
            rmdir(shared.c_str());
            unlink(thesis.c_str());
            rmdir(dir.file("mine").c_str());
        }
}

// The folder's flush after the rename is part of the save: when it fails (through the seam
// below, as a failing disk would), the save reports the system's reason, and the target holds the
// complete new file, with no temporary file beside it.
TEST(WriteFileAtomically, AFolderThatCannotBeFlushedFailsTheSave) {
    TempFolder dir;
    const std::string target = dir.file("reco.txt");
    writeBytes(target, "old\n");
    failFolderFlush = true;
    const std::string reason = writeFileAtomically(target, "new\n");
    failFolderFlush = false;
    EXPECT_EQ(reason, std::strerror(EIO));
    EXPECT_EQ(readBytes(target), "new\n");
    EXPECT_EQ(namesIn(dir.folder), std::vector<std::string>{"reco.txt"});
    EXPECT_EQ(writeFileAtomically(target, "again\n"), "");
}

// Targets that must not be replaced by a regular file, or not by this user; a link to nothing
// yet makes the file it names, and stays. Run with another user's rights when run as root, since
// root may write any file (as copying over it may).
TEST(WriteFileAtomically, RefusesSpecialAndProtectedTargetsAndKeepsDanglingLinks) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make; // makes dir/target
        std::string reason;                                // empty: written
    };
    const Case cases[] = {
        {"read-only file",
         [](const std::string& p) {
             writeBytes(p, "keep\n");
             chmod(p.c_str(), 0444);
         },
         std::strerror(EACCES)},
        {"link to a read-only file",
         [](const std::string& p) {
             writeBytes(p + "-file", "keep\n");
             chmod((p + "-file").c_str(), 0444);
             symlink("target-file", p.c_str());
         },
         std::strerror(EACCES)},
        {"named pipe", [](const std::string& p) { mkfifo(p.c_str(), 0666); },
         "The file is not a regular file (it is a pipe, a device or a socket)."},
        {"folder", [](const std::string& p) { mkdir(p.c_str(), 0777); }, std::strerror(EISDIR)},
        {"dangling link", [](const std::string& p) { symlink("made-by-save.txt", p.c_str()); }, ""},
        {"dangling link into a missing folder",
         [](const std::string& p) { symlink("missing/made-by-save.txt", p.c_str()); },
         std::strerror(ENOENT)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const std::string target = dir.file("target");
        c.make(target);
        struct stat before {};
        ASSERT_EQ(lstat(target.c_str(), &before), 0);
        const std::vector<std::string> names = namesIn(dir.folder);
        auto write = [&] { return writeFileAtomically(target, "1\n"); };
        std::string reason;
        if (geteuid() == 0) {
            ASSERT_EQ(chown(dir.folder.c_str(), kOtherUser, kOtherGroup), 0);
            reason = asOtherUser(write);
        } else {
            reason = write();
        }
        EXPECT_EQ(reason, c.reason);
        struct stat after {};
        ASSERT_EQ(lstat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << "the target was replaced";
        if (c.reason.empty()) {
            EXPECT_EQ(readBytes(dir.file("made-by-save.txt")), "1\n");
        } else {
            EXPECT_EQ(namesIn(dir.folder), names);
            if (S_ISREG(before.st_mode)) {
                EXPECT_EQ(readBytes(target), "keep\n");
            }
        }
        rmdir(target.c_str());
    }
}

// A device node is never replaced by a regular file (made here, never /dev's own).
TEST(WriteFileAtomically, RefusesADevice) {
    TempFolder dir;
    const std::string device = dir.file("null");
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
    EXPECT_EQ(writeFileAtomically(device, "1\n"),
              "The file is not a regular file (it is a pipe, a device or a socket).");
    struct stat st {};
    ASSERT_EQ(lstat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// Root may replace a file that is read-only for its owner, as copying over it may.
TEST(WriteFileAtomically, RootReplacesAReadOnlyFile) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    TempFolder dir;
    writeBytes(dir.file("reco.txt"), "old\n");
    ASSERT_EQ(chown(dir.file("reco.txt").c_str(), kOtherUser, kOtherGroup), 0);
    ASSERT_EQ(chmod(dir.file("reco.txt").c_str(), 0444), 0);
    EXPECT_EQ(writeFileAtomically(dir.file("reco.txt"), "new\n"), "");
    EXPECT_EQ(readBytes(dir.file("reco.txt")), "new\n");
    struct stat st {};
    ASSERT_EQ(stat(dir.file("reco.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(st.st_uid, kOtherUser) << "the owner is kept";
}

// Any legal name and path can be written: a 255-byte name, and a path of 4095 bytes (the longest
// the system takes), although the temporary name is longer than the target's.
TEST(WriteFileAtomically, WritesTheLongestLegalNamesAndPaths) {
    TempFolder dir;
    const std::string longName(255, 'n');
    // UTF-8 cut where a character starts: 'e' with acute accent is two bytes.
    std::string accented;
    while (accented.size() < 254)
        accented += "\xC3\xA9";
    std::vector<std::string> folders;
    std::string deep = dir.folder;
    while (4095 - deep.size() - 1 > 255) { // the last name within 255 bytes too
        deep += "/" + std::string(250, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0) << std::strerror(errno);
        folders.push_back(deep);
    }
    const std::string nearLimit = deep + "/" + std::string(4095 - deep.size() - 1, 'p');
    ASSERT_EQ(nearLimit.size(), 4095u);
    for (const std::string& path : {dir.file(longName), dir.file(accented), nearLimit}) {
        SCOPED_TRACE(path.size());
        EXPECT_EQ(writeFileAtomically(path, "1\n"), "");
        EXPECT_EQ(writeFileAtomically(path, "2\n"), ""); // replacing too
        EXPECT_EQ(readBytes(path), "2\n");
    }
    EXPECT_EQ(namesIn(deep).size(), 1u);
    unlink(nearLimit.c_str());
    for (auto f = folders.rbegin(); f != folders.rend(); ++f)
        rmdir(f->c_str());
    EXPECT_EQ(temporaryFileName(longName, "XXXXXX").size(), 255u);
    const std::string cut = temporaryFileName(accented, "XXXXXX");
    EXPECT_LE(cut.size(), 255u);
    EXPECT_EQ(cut.substr(0, 3), ".\xC3\xA9");
    EXPECT_EQ(cut.substr(cut.size() - 16), "\xC3\xA9.tarvex-XXXXXX");
}

// A writer killed between its temporary file's creation and the rename leaves the file; the next
// write in that folder removes it, but not one whose writer still works (it holds the lock), not
// another user's and not a file that only looks alike.
TEST(WriteFileAtomically, RemovesTemporaryFilesOfWritersThatAreGone) {
    TempFolder dir;
    const std::string stale = temporaryFileName("run1.reco.txt", "AbC123");
    const std::string live = temporaryFileName("run2.reco.txt", "XyZ789");
    const std::string foreign = temporaryFileName("run3.reco.txt", "Qrs456");
    for (const std::string& name : {stale, live, foreign})
        writeBytes(dir.file(name), "1\n2\n");
    writeBytes(dir.file("run4.reco.txt.AbC123"), "mine\n");
    writeBytes(dir.file(".run5.tarvex-notes"), "mine\n");
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(dir.file(foreign).c_str(), kOtherUser, kOtherGroup), 0);
    }
    const int held = open(dir.file(live).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    EXPECT_EQ(writeFileAtomically(dir.file("run1.reco.txt"), "3\n"), "");
    close(held);
    std::vector<std::string> expected = {".run5.tarvex-notes", live, "run1.reco.txt",
                                         "run4.reco.txt.AbC123"};
    if (root)
        expected.push_back(foreign);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(dir.folder), expected);
}

} // namespace
