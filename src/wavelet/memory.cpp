// SPDX-License-Identifier: GPL-3.0-or-later
#include "memory.h"

#include "wavelet.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <cstdint>
#include <sys/mman.h>

// Every call allocates buffers of a few megabytes for a long signal: per-thread work rows, the
// signal's spectrum at each length, partial sums. With glibc's defaults such buffers are mapped
// fresh from the system each time and every page faults again on first touch, which costs as
// much as the transforms at 100,000 samples. Keeping them in the heap lets later calls reuse
// pages that are already mapped.
void tuneHeapForLongSignals() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(engine::kMappedFrom));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(4 * engine::kMappedFrom));
#endif
}

namespace engine {

RowArena::RowArena(int rows, size_t rowBytes) : slotBytes((rowBytes + 63) / 64 * 64) {
    // Mapped one huge page longer so that the rows can start on a huge-page boundary.
    mapped = (slotBytes * rows + kHugePage - 1) / kHugePage * kHugePage + kHugePage;
    base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        CV_Error(cv::Error::StsNoMem, "Failed to map memory for coefficient rows");
    const auto address = reinterpret_cast<uintptr_t>(base);
    first = reinterpret_cast<uchar*>((address + kHugePage - 1) / kHugePage * kHugePage);
    madvise(first, mapped - static_cast<size_t>(first - static_cast<uchar*>(base)), MADV_HUGEPAGE);
}

void RowArena::release() {
    if (--references == 0) {
        munmap(base, mapped);
        delete this;
    }
}

namespace {

// Allocates large matrices on transparent huge pages where the system offers them (madvise
// mode): the first touch of fresh memory is what writing a coefficient image of hundreds of
// megabytes costs most, and huge pages take one fault per 2 MiB instead of one per 4 KiB.
// Matrices under kMappedFrom use OpenCV's allocator, and so the heap.
// It also releases the rows of a RowArena, which arenaRow hands out.
class HugePageAllocator : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, size_t* step,
                           cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
        size_t total = CV_ELEM_SIZE(type);
        for (int i = 0; i < dims; ++i)
            total *= sizes[i];
        if (data0 || total < kMappedFrom)
            return cv::Mat::getStdAllocator()->allocate(dims, sizes, type, data0, step, flags,
                                                        usage);
        size_t rowBytes = CV_ELEM_SIZE(type); // continuous: each step is the size of what it spans
        for (int i = dims - 1; i >= 0; --i) {
            if (step)
                step[i] = rowBytes;
            rowBytes *= sizes[i];
        }
        void* data = mmap(nullptr, mappedSize(total), PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (data == MAP_FAILED)
            CV_Error(cv::Error::StsNoMem, "Failed to map memory for a large matrix");
        madvise(data, mappedSize(total), MADV_HUGEPAGE);
        cv::UMatData* u = new cv::UMatData(this);
        u->data = u->origdata = static_cast<uchar*>(data);
        u->size = total;
        return u;
    }
    bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override {
        return u != nullptr;
    }
    void deallocate(cv::UMatData* u) const override {
        if (!u)
            return;
        CV_Assert(u->urefcount == 0 && u->refcount == 0);
        if (u->userdata)
            static_cast<RowArena*>(u->userdata)->release();
        else
            munmap(u->origdata, mappedSize(u->size));
        delete u;
    }

    // Never destroyed: matrices of the analysis state live until after static destructors run.
    static cv::MatAllocator* instance() {
        static cv::MatAllocator* const allocator = new HugePageAllocator;
        return allocator;
    }

private:
    static size_t mappedSize(size_t bytes) {
        return (bytes + RowArena::kHugePage - 1) / RowArena::kHugePage * RowArena::kHugePage;
    }
};

} // namespace

// A new rows x cols CV_64F matrix, on huge pages when it is large.
cv::Mat largeMatrix(int rows, int cols) {
    cv::Mat m;
    m.allocator = HugePageAllocator::instance();
    m.create(rows, cols, CV_64F);
    return m;
}

// Row i of `arena` as a new 1 x n CV_64F matrix that owns its slot, as if it had been allocated
// on its own (reference count 1); the arena lives until its last row is released.
cv::Mat arenaRow(RowArena& arena, int i, int n) {
    uchar* data = arena.slot(i);
    cv::Mat row(1, n, CV_64F, data);
    cv::UMatData* u = new cv::UMatData(HugePageAllocator::instance());
    u->data = u->origdata = data;
    u->size = static_cast<size_t>(n) * sizeof(double);
    u->userdata = &arena;
    u->refcount = 1;
    arena.acquire();
    row.u = u;
    row.allocator = HugePageAllocator::instance();
    return row;
}

} // namespace engine
