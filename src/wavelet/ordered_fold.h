// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Pieces of a sum added in a fixed order, so that the sum does not depend on which thread
// finished which piece first nor on the number of threads.

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace engine {

// Takes pieces 0 .. count - 1 from any thread, in any order, and hands each to `add` in index
// order, as soon as it and those before it have arrived; only the pieces waiting for an earlier
// one are held. `add` runs under the fold's lock, one piece at a time. A piece is released
// (assigned Piece()) once added.
template <class Piece> class OrderedFold {
public:
    using Add = std::function<void(int index, const Piece& piece)>;
    OrderedFold(int count, Add add) : add(std::move(add)), pieces(count), ready(count, 0) {}
    void put(int index, Piece piece) {
        std::lock_guard<std::mutex> lock(mutex);
        pieces[index] = std::move(piece);
        ready[index] = 1;
        for (; folded < pieces.size() && ready[folded]; ++folded) {
            add(static_cast<int>(folded), pieces[folded]);
            pieces[folded] = Piece();
        }
    }

private:
    Add add;
    std::vector<Piece> pieces;
    std::vector<char> ready;
    size_t folded = 0; // pieces added so far
    std::mutex mutex;
};

} // namespace engine
