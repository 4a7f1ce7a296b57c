// SPDX-License-Identifier: GPL-3.0-or-later
// Signal files on a real file system: reading files that change, endless streams and pipes, and
// writing that replaces a file whole or not at all, on a disk that fills up.

#include "atomic_file.h"
#include "signal_reader.h"
#include "support/small_filesystem.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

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

// Another program changes the file between two reads: a shrinking file (a recording being
// rotated) must give a read failure, not a crash and not a cut number; a growing one (a recording
// still being written) is read to the end it has.
TEST(ReadSignal, AFileThatChangesWhileItIsReadNeverCrashes) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> change;
        ParseStatus status;
        size_t samples;
    };
    const Case cases[] = {
        {"truncated to nothing", [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 0), 0); },
         ParseStatus::CannotRead, 0},
        {"truncated in the middle of a number",
         [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 20003), 0); },
         ParseStatus::CannotRead, 0},
        {"grown", [](const std::string& p) { std::ofstream(p, std::ios::app) << "7 8 9\n"; },
         ParseStatus::Ok, 10003},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const std::string path = dir.file("recording.txt");
        std::string text;
        for (int i = 0; i < 10000; ++i)
            text += "123.\n"; // 50,000 bytes
        writeBytes(path, text);
        SignalReadOptions options;
        options.chunkBytes = 4096;
        int chunks = 0;
        options.afterChunk = [&](size_t) {
            if (++chunks == 2)
                c.change(path);
        };
        const ParseResult r = readSignalFile(path, options);
        EXPECT_GT(chunks, 2);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.samples.size(), c.samples);
    }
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

} // namespace
