// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace x11 {
namespace {

// Walks the X window tree to find windows by class, and sends requests about a chosen window over
// one display connection. The class waits share pollWindows, which lowers the wanted name once and
// repeats the collectViewable walk until its condition holds or time runs out; hasClass then
// compares names window by window. The focus wait has a loop of its own. Every request needs the
// display the constructor opened, so ok() has to be checked before the other methods are used.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// `wanted` must already be lower case, since only the window's own names are lowered here. A
// window without WM_CLASS simply does not match.
bool hasClass(Display* display, Window w, const std::string& wanted) {
    XClassHint hint{};
    if (!XGetClassHint(display, w, &hint))
        return false;
    const bool match = (hint.res_name && lower(hint.res_name) == wanted) ||
                       (hint.res_class && lower(hint.res_class) == wanted);
    // Xlib allocates both names and the caller frees them, so the comparison is finished before
    // this point.
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return match;
}

// Every viewable window of the class below `parent`, in stacking order, depth first.
void collectViewable(Display* display, Window parent, const std::string& wanted,
                     std::vector<Found>& out) {
    Window root = 0, parentOut = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &parentOut, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attr;
        // A matching window is recorded and not searched further, so a child with the same class
        // is not counted again. Anything else is descended into, as a window manager may have put
        // the program's window inside a frame of its own.
        if (XGetWindowAttributes(display, children[i], &attr) && attr.map_state == IsViewable &&
            hasClass(display, children[i], wanted))
            out.push_back({children[i], attr.width, attr.height});
        else
            collectViewable(display, children[i], wanted, out);
    }
    if (children)
        XFree(children);
}

// Windows come and go while they are polled (a dialog closes between XQueryTree and the query of
// its attributes): the failed request just yields nothing, instead of Xlib's default handler
// ending the process.
int ignoreError(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

Connection::Connection(const std::string& displayName)
    : display(XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str())) {
    // The handler applies to the whole process, not just to this connection.
    XSetErrorHandler(ignoreError);
}

Connection::~Connection() {
    if (display)
        XCloseDisplay(static_cast<Display*>(display));
}

// Polls the viewable windows of the class every 100 ms until `done` accepts them or time is up;
// returns the last list seen.
template <typename Done>
std::vector<Found> pollWindows(Display* d, const std::string& wmClass, int timeoutMs, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::string wanted = lower(wmClass);
    std::vector<Found> found;
    while (true) {
        found.clear();
        collectViewable(d, DefaultRootWindow(d), wanted, found);
        // The condition is tested before the clock, so a timeout of 0 still takes one full look.
        // On timeout the returned list may not satisfy `done`.
        if (done(found) || std::chrono::steady_clock::now() >= deadline)
            return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

Found Connection::waitForWindow(const std::string& wmClass, int timeoutMs) {
    const std::vector<Found> found =
        pollWindows(static_cast<Display*>(display), wmClass, timeoutMs,
                    [](const std::vector<Found>& f) { return !f.empty(); });
    return found.empty() ? Found() : found.front();
}

bool Connection::waitForWindowCount(const std::string& wmClass, int count, int timeoutMs) {
    auto enough = [count](const std::vector<Found>& f) {
        return static_cast<int>(f.size()) == count;
    };
    // The condition is applied again because pollWindows also returns when time is up.
    return enough(pollWindows(static_cast<Display*>(display), wmClass, timeoutMs, enough));
}

bool Connection::waitForFocusAwayFrom(unsigned long window, int timeoutMs) {
    Display* d = static_cast<Display*>(display);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        // None and PointerRoot are focus states rather than windows, so a moment without a focused
        // window does not count as focus elsewhere.
        if (focus != None && focus != PointerRoot && focus != window)
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string Connection::grabRgb32(const Found& w) {
    const int width = w.width, height = w.height;
    // The size is the one recorded when the window was found. If the window has shrunk or gone
    // since, the request fails and the result is null.
    XImage* image = XGetImage(static_cast<Display*>(display), w.window, 0, 0, width, height,
                              AllPlanes, ZPixmap);
    if (!image)
        return {};
    std::string out(static_cast<size_t>(width) * height * 4, '\0');
    uint32_t* dst = reinterpret_cast<uint32_t*>(out.data());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            dst[static_cast<size_t>(y) * width + x] =
                0xff000000u | static_cast<uint32_t>(XGetPixel(image, x, y) & 0xffffffu);
    XDestroyImage(image);
    return out;
}

void Connection::requestClose(unsigned long window) {
    Display* d = static_cast<Display*>(display);
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    // Format 32 makes Xlib take the data as longs, hence the `l` member even where long has 64
    // bits.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &event);
    // XSendEvent only queues the request; the flush sends it without waiting for an answer.
    XFlush(d);
}

} // namespace x11
