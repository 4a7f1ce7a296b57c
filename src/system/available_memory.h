// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The memory this process may still take, as the system, the process's own limits and its
// control groups allow: what the window and tarvex-batch ask before they take a signal on.
// Reads the kernel's files only; no Qt, no dependency on the rest of the program.

#include <cstdint>
#include <string>

// The limits the process has set on its own memory (soft limits, bytes; kNoLimit for none).
inline constexpr uint64_t kNoLimit = UINT64_MAX;
struct ProcessMemoryLimits {
    uint64_t addressSpace = kNoLimit; // RLIMIT_AS
    uint64_t data = kNoLimit;         // RLIMIT_DATA
};

// This process's limits, from getrlimit.
ProcessMemoryLimits currentMemoryLimits();

// Memory this process can still take without swapping, failing or being killed: the smallest of
// - MemAvailable of /proc/meminfo (without it, the free physical pages the C library reports);
// - limits.addressSpace less VmSize, and limits.data less VmData (/proc/self/status);
// - for the memory cgroup of the process (/proc/self/cgroup) and each ancestor up to the root of
//   its mount (/proc/self/mountinfo; /sys/fs/cgroup or /sys/fs/cgroup/memory when it is not
//   listed), its limit less its usage: memory.max less memory.current (version 2),
//   memory.limit_in_bytes less memory.usage_in_bytes (version 1), the usage counted without the
//   page cache the kernel takes back before it runs short: less the file pages of memory.stat,
//   inactive and active (inactive_file and active_file, version 2; total_inactive_file and
//   total_active_file, version 1), as MemAvailable counts them.
// A limit already reached gives 0; a figure that cannot be read limits nothing. Every path is
// read under `root`, a folder laid out like / (empty: the system's own files), so that tests can
// give figures of their own. Does not throw.
uint64_t availableMemoryBytesFrom(const std::string& root, const ProcessMemoryLimits& limits);

// availableMemoryBytesFrom for this process: the system's files and currentMemoryLimits(), once
// the C library's allocator has given the system back the free memory it kept (malloc_trim), which
// the kernel counts as used though the process may take it again.
uint64_t availableMemoryBytes();
