// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// tarvex-batch: the window's analysis on many files from the command line.
//
//   tarvex-batch denoise [--threshold=P] [--min-scale=P] [--max-scale=P] [-o DIR|-] FILE...
//   tarvex-batch scalogram [--colormap=alpha|hue|rgb] [--contours] [--size=WxH] -o OUT FILE
//   tarvex-batch scalogram [...] [--type=png|svg|pdf] -o DIR FILE...
//   tarvex-batch extract [--from=T] [--to=T] [--exact] -o OUT.txt|- FILE
//
// Every command reads signal text files as the window's open action does ("-": standard input)
// and recordings in the formats of the formats library (choosing a channel and a piece), and
// analyses with the same 800 scales.

#include <iosfwd>
#include <string>
#include <vector>

// Runs one command line (`args` without the program name). Writes help, version and results to
// `out`, messages to `err` (progress too: updated in place when `showProgress`, standard error
// being a terminal; as lines otherwise when the command line holds --progress, before any --), and
// reads "-" from the descriptor `stdinFd`. Returns 0 when everything succeeded, 1 when a file
// failed (the others are still processed), 2 for a usage error (nothing is done then). The
// scalogram command needs a QApplication; runBatch makes one when none exists.
int runBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             bool showProgress = false, int stdinFd = 0);

// The help text printed by --help.
std::string batchHelp();
