// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Memory for the engine's results: matrices of long signals on transparent huge pages, and the
// rows of one transform carved from one mapping. The heap tuning that keeps the engine's work
// buffers mapped between calls is the public tuneHeapForLongSignals (wavelet.h).

#include <opencv2/core.hpp>

#include <atomic>
#include <cstddef>

namespace engine {

// Blocks from this size on are mapped from the system by the allocator (see
// tuneHeapForLongSignals) and so come fresh, page-faulting on first touch, every time; the
// engine maps such memory itself, on huge pages. Smaller blocks come from the heap, which hands
// freed memory out again without faults.
constexpr size_t kMappedFrom = 32 * 1024 * 1024;

// Rows of one transform, carved from one mapping on huge pages: written once each, hundreds of
// rows of a long signal would otherwise take one page fault per 4 KiB, which costs more than
// their convolutions. Each row still has its own buffer and its own reference count; the mapping
// goes when the last of its rows goes (the transform's own reference ends when it returns).
class RowArena {
public:
    static constexpr size_t kHugePage = 2 * 1024 * 1024;

    // Maps room for `rows` rows of rowBytes each; throws cv::Exception (StsNoMem) when the
    // system refuses. The arena starts with one reference, its maker's.
    RowArena(int rows, size_t rowBytes);
    RowArena(const RowArena&) = delete;
    RowArena& operator=(const RowArena&) = delete;

    uchar* slot(int i) const { return first + slotBytes * static_cast<size_t>(i); }
    void acquire() { ++references; }
    // Drops one reference; the last unmaps the rows and deletes the arena.
    void release();

private:
    ~RowArena() = default;
    size_t slotBytes;
    size_t mapped = 0;
    void* base = nullptr;
    uchar* first = nullptr;
    std::atomic<int> references{1};
};

// A new rows x cols CV_64F matrix, on huge pages when it is large.
cv::Mat largeMatrix(int rows, int cols);

// Row i of `arena` as a new 1 x n CV_64F matrix that owns its slot, as if it had been allocated
// on its own (reference count 1); the arena lives until its last row is released.
cv::Mat arenaRow(RowArena& arena, int i, int n);

} // namespace engine
