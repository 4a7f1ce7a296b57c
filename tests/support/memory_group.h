// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A memory control group of its own for a test: made with a limit on creation, removed on
// destruction. Version 1 (the memory controller's hierarchy at /sys/fs/cgroup/memory, its
// memory.limit_in_bytes) or version 2 (/sys/fs/cgroup with the memory controller, memory.max).
// Making one needs root; where it cannot be made, why() says so and the test skips.

#include <QString>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

class MemoryGroup {
public:
    explicit MemoryGroup(unsigned long long limitBytes) {
        if (geteuid() != 0) {
            reason_ = "a memory control group can only be made by root";
            return;
        }
        const std::string name = "tarvex-test-" + std::to_string(getpid());
        std::string limitFile;
        if (hasMemoryController("/sys/fs/cgroup/cgroup.controllers") &&
            hasMemoryController("/sys/fs/cgroup/cgroup.subtree_control")) {
            folder_ = "/sys/fs/cgroup/" + name;
            limitFile = "memory.max";
        } else if (access("/sys/fs/cgroup/memory/memory.limit_in_bytes", F_OK) == 0) {
            folder_ = "/sys/fs/cgroup/memory/" + name;
            limitFile = "memory.limit_in_bytes";
        } else {
            reason_ = "no memory controller in /sys/fs/cgroup (version 1 or 2)";
            return;
        }
        if (mkdir(folder_.c_str(), 0755) != 0) {
            reason_ = "cannot make " + folder_ + ": " + std::strerror(errno);
            folder_.clear();
            return;
        }
        std::ofstream limit(folder_ + "/" + limitFile);
        limit << limitBytes << std::flush;
        if (!limit)
            reason_ = "cannot set the limit of " + folder_;
    }
    ~MemoryGroup() {
        if (!folder_.empty())
            rmdir(folder_.c_str()); // its processes have ended: it is empty
    }
    MemoryGroup(const MemoryGroup&) = delete;
    MemoryGroup& operator=(const MemoryGroup&) = delete;

    bool made() const { return reason_.empty(); }
    const char* why() const { return reason_.c_str(); }

    // The shell's words that move the shell into the group, before it runs the rest of a script.
    QString enter() const {
        return QString::fromStdString("echo $$ > '" + folder_ + "/cgroup.procs' && ");
    }

private:
    static bool hasMemoryController(const char* file) {
        std::ifstream in(file);
        std::string word;
        while (in >> word)
            if (word == "memory")
                return true;
        return false;
    }

    std::string folder_, reason_;
};
