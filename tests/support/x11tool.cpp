// SPDX-License-Identifier: GPL-3.0-or-later
// x11tool wait CLASS SECONDS  -> prints "ID WIDTHxHEIGHT" of the first viewable window of that
//                                WM_CLASS, exit 1 if none appears in time
// x11tool close ID            -> asks window ID to close (WM_DELETE_WINDOW)
// Uses $DISPLAY.

#include "x11_window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    x11::Connection x;
    if (!x.ok()) {
        std::fprintf(stderr, "x11tool: cannot open display\n");
        return 2;
    }
    int rc = 2;
    if (argc == 4 && std::strcmp(argv[1], "wait") == 0) {
        const x11::Found f = x.waitForWindow(argv[2], std::atoi(argv[3]) * 1000);
        if (f.window) {
            std::printf("%lu %dx%d\n", f.window, f.width, f.height);
            rc = 0;
        } else {
            rc = 1;
        }
    } else if (argc == 3 && std::strcmp(argv[1], "close") == 0) {
        x.requestClose(std::strtoul(argv[2], nullptr, 0));
        rc = 0;
    } else {
        std::fprintf(stderr, "usage: x11tool wait CLASS SECONDS | x11tool close ID\n");
    }
    return rc;
}
