// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Small Xlib helpers for driving the real program under a virtual display: find a top-level
// window by its WM_CLASS, grab its pixels, ask it to close as a window manager would.
// Xlib itself stays out of this header: its macros clash with Qt's and GoogleTest's names.

#include <string>

namespace x11 {

struct Found {
    unsigned long window = 0; // 0: none
    int width = 0;
    int height = 0;
};

class Connection {
public:
    // Connects to `displayName` (":90"), or to $DISPLAY when it is empty.
    explicit Connection(const std::string& displayName = std::string());
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ok() const { return display != nullptr; }

    // The first viewable window whose WM_CLASS instance or class equals `wmClass`
    // (case-insensitive), waiting up to `timeoutMs`.
    Found waitForWindow(const std::string& wmClass, int timeoutMs);

    // Waits up to `timeoutMs` until exactly `count` viewable windows of that WM_CLASS exist (a
    // dialog of the program is one more). Returns whether that happened.
    bool waitForWindowCount(const std::string& wmClass, int count, int timeoutMs);

    // Waits up to `timeoutMs` until the keyboard focus is on a window other than `window` (a
    // dialog that has taken it). Returns whether that happened.
    bool waitForFocusAwayFrom(unsigned long window, int timeoutMs);

    // The window's pixels as 0xffRRGGBB words, row by row; empty on failure.
    std::string grabRgb32(const Found& w);

    // Sends WM_DELETE_WINDOW, the request a window manager sends when the user closes a window.
    void requestClose(unsigned long window);

private:
    void* display = nullptr;
};

} // namespace x11
