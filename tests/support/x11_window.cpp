#include "x11_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <thread>

namespace x11 {
namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool hasClass(Display* display, Window w, const std::string& wanted) {
    XClassHint hint{};
    if (!XGetClassHint(display, w, &hint))
        return false;
    const bool match = (hint.res_name && lower(hint.res_name) == wanted) ||
                       (hint.res_class && lower(hint.res_class) == wanted);
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return match;
}

int countViewable(Display* display, Window parent, const std::string& wanted) {
    Window root = 0, parentOut = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &parentOut, &children, &count))
        return 0;
    int n = 0;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attr;
        if (XGetWindowAttributes(display, children[i], &attr) && attr.map_state == IsViewable &&
            hasClass(display, children[i], wanted))
            ++n;
        else
            n += countViewable(display, children[i], wanted);
    }
    if (children)
        XFree(children);
    return n;
}

Found search(Display* display, Window parent, const std::string& wanted) {
    Window root = 0, parentOut = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &parentOut, &children, &count))
        return {};
    Found found;
    for (unsigned int i = 0; i < count && !found.window; ++i) {
        XWindowAttributes attr;
        if (XGetWindowAttributes(display, children[i], &attr) && attr.map_state == IsViewable &&
            hasClass(display, children[i], wanted))
            found = {children[i], attr.width, attr.height};
        else
            found = search(display, children[i], wanted);
    }
    if (children)
        XFree(children);
    return found;
}

} // namespace

Connection::Connection(const std::string& displayName)
    : display(XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str())) {}

Connection::~Connection() {
    if (display)
        XCloseDisplay(static_cast<Display*>(display));
}

Found Connection::waitForWindow(const std::string& wmClass, int timeoutMs) {
    Display* d = static_cast<Display*>(display);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::string wanted = lower(wmClass);
    while (std::chrono::steady_clock::now() < deadline) {
        const Found f = search(d, DefaultRootWindow(d), wanted);
        if (f.window)
            return f;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

bool Connection::waitForWindowCount(const std::string& wmClass, int count, int timeoutMs) {
    Display* d = static_cast<Display*>(display);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::string wanted = lower(wmClass);
    while (std::chrono::steady_clock::now() < deadline) {
        if (countViewable(d, DefaultRootWindow(d), wanted) == count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

std::string Connection::grabRgb32(const Found& w) {
    const int width = w.width, height = w.height;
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
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &event);
    XFlush(d);
}

} // namespace x11
