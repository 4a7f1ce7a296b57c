// SPDX-License-Identifier: GPL-3.0-or-later
// The memory this process may still take: the system's free memory, the process's own limits and
// those of its control group, read from the files the kernel offers.

#include "available_memory.h"

#include <algorithm>
#include <fstream>
#include <malloc.h>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// The first number after the line starting with `key` in a "Key: value kB" file, in bytes.
bool kibibytesOf(const std::string& file, const std::string& key, uint64_t& bytes) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0) {
            std::istringstream value(line.substr(key.size()));
            uint64_t kib = 0;
            if (!(value >> kib))
                return false;
            bytes = kib * 1024;
            return true;
        }
    return false;
}

// The one number a cgroup file holds; false for "max" (no limit) and for a file that is missing
// or holds anything else.
bool numberIn(const std::string& file, uint64_t& value) {
    std::ifstream in(file);
    std::string word;
    if (!(in >> word) || word.empty() || word.find_first_not_of("0123456789") != std::string::npos)
        return false;
    std::istringstream digits(word);
    return static_cast<bool>(digits >> value);
}

// The value of the line "KEY N" of a memory.stat file.
bool statValue(const std::string& file, const std::string& key, uint64_t& value) {
    std::ifstream in(file);
    std::string name;
    uint64_t number = 0;
    while (in >> name >> number)
        if (name == key) {
            value = number;
            return true;
        }
    return false;
}

uint64_t headroom(uint64_t limit, uint64_t used) {
    return limit > used ? limit - used : 0;
}

// A path of mountinfo with its octal escapes (\040 for a blank) undone.
std::string unescaped(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string octal = field.substr(i + 1, 3);
            if (octal.size() == 3 && octal.find_first_not_of("01234567") == std::string::npos) {
                out.push_back(static_cast<char>(std::stoi(octal, nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

struct CgroupMount {
    std::string root = "/"; // the cgroup the mount shows at its mount point
    std::string point;      // where it is mounted
};

// The mount of the version 2 hierarchy (`v1` false) or of the version 1 memory controller.
CgroupMount findMount(const std::string& root, bool v1) {
    CgroupMount found;
    found.point = v1 ? "/sys/fs/cgroup/memory" : "/sys/fs/cgroup";
    std::ifstream in(root + "/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> before;
        std::string field;
        while (fields >> field && field != "-")
            before.push_back(field);
        std::string type, source, options;
        fields >> type >> source >> options;
        if (before.size() < 5)
            continue;
        const bool memory = ("," + options + ",").find(",memory,") != std::string::npos;
        if ((v1 && type == "cgroup" && memory) || (!v1 && type == "cgroup2")) {
            found.root = unescaped(before[3]);
            found.point = unescaped(before[4]);
            return found;
        }
    }
    return found;
}

// The smallest headroom of the cgroup at `path` (as /proc/self/cgroup gives it) and its ancestors
// up to the mount's root.
uint64_t cgroupHeadroom(const std::string& root, bool v1, const std::string& path) {
    const CgroupMount mount = findMount(root, v1);
    std::string relative = path;
    if (mount.root != "/") {
        if (relative.compare(0, mount.root.size(), mount.root) == 0 &&
            (relative.size() == mount.root.size() || relative[mount.root.size()] == '/'))
            relative.erase(0, mount.root.size());
        else
            relative.clear(); // outside what the mount shows: only its top is known
    }
    if (relative.find("/..") != std::string::npos)
        relative.clear();
    while (!relative.empty() && relative.back() == '/')
        relative.pop_back();
    if (!relative.empty() && relative.front() != '/')
        relative.insert(0, "/");
    const char* limitFile = v1 ? "/memory.limit_in_bytes" : "/memory.max";
    const char* usageFile = v1 ? "/memory.usage_in_bytes" : "/memory.current";
    // Page cache (the file pages of the kernel's lists, active or not: shared memory is not among
    // them), which the kernel reclaims before it runs short, as MemAvailable counts it: usage less
    // it is what a limit kills for. A file just read is still cached, partly as active pages;
    // counted as used, it would make a process that has read its input see less than it had.
    const char* inactiveFile = v1 ? "total_inactive_file" : "inactive_file";
    const char* activeFile = v1 ? "total_active_file" : "active_file";
    uint64_t smallest = kNoLimit;
    while (true) {
        const std::string folder = root + mount.point + relative;
        uint64_t limit = 0, used = 0;
        if (numberIn(folder + limitFile, limit)) {
            numberIn(folder + usageFile, used);
            uint64_t inactive = 0, active = 0;
            if (statValue(folder + "/memory.stat", inactiveFile, inactive))
                used = headroom(used, inactive);
            if (statValue(folder + "/memory.stat", activeFile, active))
                used = headroom(used, active);
            smallest = std::min(smallest, headroom(limit, used));
        }
        if (relative.empty())
            break;
        relative.erase(relative.rfind('/'));
    }
    return smallest;
}

} // namespace

ProcessMemoryLimits currentMemoryLimits() {
    ProcessMemoryLimits limits;
    rlimit r{};
    if (getrlimit(RLIMIT_AS, &r) == 0 && r.rlim_cur != RLIM_INFINITY)
        limits.addressSpace = r.rlim_cur;
    if (getrlimit(RLIMIT_DATA, &r) == 0 && r.rlim_cur != RLIM_INFINITY)
        limits.data = r.rlim_cur;
    return limits;
}

uint64_t availableMemoryBytesFrom(const std::string& root, const ProcessMemoryLimits& limits) {
    uint64_t available = 0;
    if (!kibibytesOf(root + "/proc/meminfo", "MemAvailable:", available)) {
        const long pages = sysconf(_SC_AVPHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGESIZE);
        available = pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * pageSize : 0;
    }
    const std::string status = root + "/proc/self/status";
    uint64_t used = 0;
    if (limits.addressSpace != kNoLimit)
        available = std::min(available, headroom(limits.addressSpace,
                                                 kibibytesOf(status, "VmSize:", used) ? used : 0));
    if (limits.data != kNoLimit)
        available = std::min(
            available, headroom(limits.data, kibibytesOf(status, "VmData:", used) ? used : 0));

    // "0::/path" names the version 2 cgroup; "N:a,memory,b:/path" the version 1 memory cgroup.
    std::ifstream cgroups(root + "/proc/self/cgroup");
    std::string line;
    while (std::getline(cgroups, line)) {
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string id = line.substr(0, first);
        const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
        const std::string path = line.substr(second + 1);
        if (id == "0" && controllers == ",,")
            available = std::min(available, cgroupHeadroom(root, false, path));
        else if (controllers.find(",memory,") != std::string::npos)
            available = std::min(available, cgroupHeadroom(root, true, path));
    }
    return available;
}

uint64_t availableMemoryBytes() {
    // Memory this process freed is its to take again, but the allocator keeps what it freed in
    // the heap (the text of a file read, a vector grown and copied) and the kernel counts it as
    // used: given back first, it is counted as what it is, so that a process that has read a file
    // sees what a fresh one would.
    malloc_trim(0);
    return availableMemoryBytesFrom(std::string(), currentMemoryLimits());
}
