// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A real file system that fills up: a tmpfs of a few kilobytes mounted on a fresh folder for the
// life of the object. Mounting needs root (CI runs as root); elsewhere mounted() is false and
// skipReason() says why, for the test to print when it skips.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

class SmallFilesystem {
public:
    explicit SmallFilesystem(size_t bytes) {
        if (geteuid() != 0) {
            reason = "mounting a small tmpfs needs root";
            return;
        }
        char pattern[] = "/tmp/tarvex-full-XXXXXX";
        if (!mkdtemp(pattern)) {
            reason = std::string("no folder to mount on: ") + std::strerror(errno);
            return;
        }
        folder = pattern;
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
        if (mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            reason = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            rmdir(folder.c_str());
            folder.clear();
        }
    }
    ~SmallFilesystem() {
        if (!folder.empty()) {
            umount2(folder.c_str(), MNT_DETACH);
            rmdir(folder.c_str());
        }
    }
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;

    bool mounted() const { return !folder.empty(); }
    const std::string& path() const { return folder; }
    const std::string& skipReason() const { return reason; }

private:
    std::string folder, reason;
};
