// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch.h"

#include "arguments.h"
#include "commands.h"
#include "names.h"
#include "wavelet.h"

#include <ostream>

std::string batchHelp() {
    return R"(Usage:
  tarvex-batch denoise [OPTION]... FILE...
  tarvex-batch scalogram [OPTION]... -o OUT FILE
  tarvex-batch --help | --version

Signal files are text files of decimal numbers separated by white space, one sample per number,
as Tarvex opens them. A FILE of - is read from standard input. Both commands analyse a signal with
the same 800 scales as the window.

denoise   Rebuilds each FILE from part of its wavelet coefficients, with the window's rules, and
          writes NAME.reco.txt (one value per line, 6 significant digits) beside the input or
          into DIR, printing the name of each file written. An input file is never overwritten;
          each output file appears only once it is complete; two inputs that would give the same
          output name are refused before anything is written. A file that fails is reported and
          the others are still processed. With - as FILE, or -o -, the result goes to standard
          output (one FILE only).
  --threshold=P   keep coefficients whose magnitude is at least P percent of the file's largest
                  coefficient magnitude (0 to 100, default 0)
  --min-scale=P   lower end of the band of scales, in percent of the scale range (default 0)
  --max-scale=P   upper end of the band of scales, in percent of the scale range (default 100)
  -o DIR          write the results into the existing folder DIR (- for standard output)

scalogram Renders the wavelet coefficients of FILE as the window's spectrogram, with its colour
          bar, to OUT; the format follows OUT's extension: .png, .svg or .pdf.
  --colormap=M    alpha (default), hue or rgb
  --contours      draw the contour lines too
  --size=WxH      size in pixels (default 1200x600)
  -o OUT          the image to write

Both commands:
  --threads=N     use N threads (default: one per processor core)
  -h, --help      print this help
  --version       print the version

Options take their value as --option=VALUE or as the next argument. A file that is not a valid
signal is reported as FILE:LINE:COLUMN: 'TOKEN' is not a number. Progress is shown on standard
error when it is a terminal and a file takes more than a second.

Exit status: 0 when every file succeeded, 1 when a file failed, 2 for a usage error.

Examples:
  tarvex-batch denoise --threshold=20 --min-scale=10 --max-scale=50 -o denoised run*.txt
  tarvex-batch denoise --threshold=30 - < raw.txt > clean.txt
  tarvex-batch scalogram --colormap=hue --contours --size=1600x800 -o run1.png run1.txt
)";
}

namespace {

std::string versionText() {
    return "tarvex-batch (Tarvex) " TARVEX_VERSION "\n"
           "Copyright (C) 2026 the Tarvex developers.\n"
           "License GPL-3.0-or-later <https://gnu.org/licenses/gpl.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

bool asks(const std::vector<std::string>& args, const char* a, const char* b = nullptr) {
    for (const std::string& arg : args) {
        if (arg == "--")
            return false;
        if (arg == a || (b && arg == b))
            return true;
    }
    return false;
}

} // namespace

int runBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             bool showProgress, int stdinFd) {
    try {
        if (asks(args, "--help", "-h") || (!args.empty() && args[0] == "help")) {
            out << batchHelp();
            return 0;
        }
        if (asks(args, "--version")) {
            out << versionText();
            return 0;
        }
        if (args.empty())
            throw UsageError{"no command given"};
        const std::vector<std::string> rest(args.begin() + 1, args.end());
        setWorkerThreads(0); // all cores, unless this command line says otherwise
        const BatchStreams io{out, err, stdinFd, showProgress};
        if (args[0] == "denoise")
            return denoise(rest, io);
        if (args[0] == "scalogram")
            return scalogram(rest, io);
        throw UsageError{"unknown command " + args[0]};
    } catch (const UsageError& e) {
        err << "tarvex-batch: " << printable(e.message) << "\nTry 'tarvex-batch --help'.\n";
        return 2;
    }
}
