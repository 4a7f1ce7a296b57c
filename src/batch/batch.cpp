// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch.h"

#include "arguments.h"
#include "commands.h"
#include "names.h"
#include "wavelet.h"

#include <ostream>

// Gives the whole help as one string, which runBatch prints as it is for --help, -h or a leading
// "help". The text is written by hand and nothing ties it to the option readers, so a changed
// option, range or default has to be changed here as well. For instance, the 0 to 100 given for
// --threshold is enforced separately by parseThresholdPercent.
std::string batchHelp() {
    // In a raw string each character up to the closing parenthesis and quote is output, so
    // indentation and line breaks are part of the text and backslashes need no escaping. No
    // comment can go inside it, and a closing parenthesis directly followed by a double quote
    // would end it early. The last line break stands before that end, so the caller adds none.
    return R"(Usage:
  tarvex-batch denoise [OPTION]... FILE...
  tarvex-batch scalogram [OPTION]... -o OUT FILE
  tarvex-batch scalogram [OPTION]... -o DIR FILE...
  tarvex-batch extract [OPTION]... -o OUT.txt FILE
  tarvex-batch --help | --version

A FILE is a signal text file as Tarvex opens it (decimal numbers separated by white space, one
sample per number) or a recording in another format: delimited text with columns (CSV), sound
(WAV, FLAC, Ogg, ... through libsndfile), EDF/EDF+/BDF, MATLAB .mat, a WFDB record (NAME.hea
with its .dat) or a NumPy .npy file. A FILE of - is read from standard input, always as a signal
text file. Every command analyses one channel with the same 800 scales as the window.

denoise   Rebuilds each FILE from part of its wavelet coefficients, with the window's rules, and
          writes NAME.reco.txt (one value per line, 6 significant digits) beside the input or
          into DIR, printing the name of each file written. An input file is never overwritten;
          each output file appears only once it is complete; two inputs that would give the same
          output name are refused before anything is written. A file that fails is reported and
          the others are still processed. With - as FILE, or -o -, the result goes to standard
          output (one FILE only).
  --threshold=P   keep coefficients whose magnitude is at least P percent of the file's largest
                  coefficient magnitude (0 to 100, fractions such as 2.5 too, default 0); with
                  --reference, of the piece's.
                  On a long recording the file's largest coefficient is often an artifact's, and
                  one artifact then raises the threshold everywhere: there, use --reference or
                  --threshold-value
  --reference=PIECE  the threshold and the scales chosen in the window on PIECE, a signal text
                  file cut from the recording (extract writes one): analyse with the window's
                  scales for PIECE's length (as --grid-length) and take --threshold of PIECE's
                  largest coefficient magnitude, as the window computes it. One pass instead of
                  two; PIECE denoised this way is the window's saved file, byte for byte
  --threshold-value=V  keep coefficients whose magnitude is at least V, in the coefficients'
                  own units (0 or more), the same for every file
  --threshold=auto  set the threshold from the noise instead: a frame of Mexican-hat rows down
                  to the Nyquist frequency and a low-pass residual, each coefficient shrunk
                  against the noise in its row, rebuilt by the frame's exact inverse (the mean,
                  the trend and the ends come back). The noise is estimated on each file, or on
                  PIECE with --reference. Without grid options its own grid (8 per octave,
                  scales 0.71 to 64); --grid=log and --grid-length give it theirs
  --noise=SIGMA   with --threshold=auto: the noise's standard deviation, in the signal's unit,
                  instead of its estimate (0 keeps everything: the signal back)
  --min-scale=P   lower end of the band of scales, in percent of the scale range (default 0)
  --max-scale=P   upper end of the band of scales, in percent of the scale range (default 100)
  --verbose       print each file's grid and the absolute threshold used on standard error
  --output-format=F  text (default): the window's text format; same: the input's own format
                  with the denoised channel in place of the original, as NAME.reco.EXT (FLAC
                  as FLAC of its bit depth, every other sound format as 32-bit float WAV,
                  EDF/BDF, CSV, .npy as float64; not with --from or --to)
  --exact         write 17 significant digits, which read back as the very same values (text)
  -o DIR          write the results into the existing folder DIR (- for standard output)

scalogram Renders the wavelet coefficients of each FILE as the window's spectrogram, with its
          colour bar: one FILE to OUT, whose extension gives the format (.png, .svg or .pdf), or
          any number of them into the existing folder DIR as NAME.png (or --type). With a
          known rate (the file's own or --rate) time runs across in seconds (minutes past 10
          min, hours past 10 h), the rows are labelled in Hz, each at the peak of its kernel's
          spectrum (0.2251 x rate / scale), high frequencies at the top, and the picture is the
          amplitude view: a tone of amplitude A reads A, in the signal's unit, on the row
          labelled with its frequency (each row's magnitudes times e / (2 sqrt(2 pi scale))).
          Otherwise the axes count samples and scale indices, and the picture is the window's
          (the coefficients spread from the smallest, 0, to the largest, 1).
  --colormap=M    alpha (default without a rate), hue, rgb or heat (default with a rate)
  --contours      draw the contour lines too
  --cone          shade the cone of influence: at a row of scale s, the 5 s samples at either
                  end, which the kernel (10 s samples long) computes partly from outside
  --size=WxH      size in pixels (default 1200x600)
  --type=T        png (default), svg or pdf, for -o DIR
  -o OUT|DIR      the image to write, or the folder for the images

extract   Writes the chosen channel of FILE, or the piece of it between --from and --to, in the
          window's text format (6 significant digits), to OUT.txt (- for standard output), for
          the window to open.
  --exact         write 17 significant digits, which read back as the very same values
  -o OUT.txt      the file to write

Recordings (every command):
  --format=F      read FILE as F: text, csv, sound, edf, mat, wfdb or npy (default: found from
                  the content, then the extension)
  --channel=C     the channel: a name as the file gives it (an EDF label, a WFDB signal, a
                  column header) or a number from 1; needed when a file holds several.
                  denoise --channel=all: every channel (not a time column), each into
                  NAME.CHANNEL.reco.txt, or all in place in one file with --output-format=same
  --column=C      the same, for a column of delimited text
  --time-column=C delimited text: the column of times in seconds, which gives the rate (a column
                  headed time, t or seconds is taken by itself)
  --decimal-comma delimited text: the comma is the decimal separator
  --skip-rows=N   delimited text: skip the first N lines (a preamble before the header); a row
                  of words under the header is taken as the columns' units by itself
  --variable=V    MATLAB file: the variable (a vector, or one channel of a matrix: --channel)
  --orientation=O columns or rows: where a matrix's channels lie (.npy, .mat); by default along
                  its shorter dimension (the columns of a tall matrix, the rows of a wide one);
                  a square matrix needs it
  --rate=HZ       samples per second, setting or replacing the file's own
  --from=T        start at T (default: the first sample)
  --to=T          end before T (default: after the last sample)
          T is a sample number from 0 (1200) or a time from the start with its unit: 250ms,
          12.5s, 2min, 1h; a time needs the rate (from the file or --rate).

denoise and scalogram:
  --grid-length=L analyse with the scales the window uses for a signal of L samples, or of a
                  time such as 10s with the rate (by default the whole signal's), so that settings
                  chosen in the window on a piece of that length mean the same scales on a long
                  recording; time grows linearly with the length and memory stays bounded by L
  --grid=G        linear (default): the window's scales; log: V scales per octave between
                  --max-freq and --min-freq, the grid for audio and long recordings; --min-scale
                  and --max-scale are then percentages of its rows
  --voices=V      scales per octave of --grid=log (1 to 64, default 16)
  --max-freq=F    highest frequency of --grid=log, in Hz with a rate (from the file or --rate),
                  else in cycles per sample (default and upper limit: that of scale 1, 0.2251
                  cycles per sample, 56.27 Hz at 250 Hz)
  --min-freq=F    lowest frequency of --grid=log (default: that of a tenth of the signal, or of
                  PIECE); set it on long recordings: the longest kernel, the working memory and
                  the time per sample then depend on F only
          denoise on the window's grid (and --grid-length's): --min-freq and --max-freq keep
          the rows whose frequency lies between them, both included, instead of --min-scale
          and --max-scale; a value beyond the grid's rows is taken as its end, with a note
  --threads=N     use N threads (default: one per processor core)
All commands:
  --progress      report progress on standard error even when it is not a terminal (a batch
                  job's log): a line each tenth of a step, or every 5 s, with the time left
  -h, --help      print this help
  --version       print the version

Options take their value as --option=VALUE or as the next argument. A file that is not a valid
signal is reported as FILE:LINE:COLUMN: 'TOKEN' is not a number; other problems with a file as
tarvex-batch: FILE: what was found. Progress is shown on standard error when it is a terminal and
a file takes more than a second, with the time left on long runs; with --progress (any
command), off a terminal too, as lines: one each tenth of a step or every 5 seconds, with the
percentage and the time left (for batch jobs' logs). Coefficients are
computed, used and let go, never all kept: a run needs memory for the signal, its result and a
working set, whatever the length.

Exit status: 0 when every file succeeded, 1 when a file failed, 2 for a usage error or a
--reference that cannot be read.

Examples:
  tarvex-batch denoise --threshold=20 --min-scale=10 --max-scale=50 -o denoised run*.txt
  tarvex-batch denoise --threshold=30 - < raw.txt > clean.txt
  tarvex-batch scalogram --colormap=hue --contours --size=1600x800 -o run1.png run1.txt
  tarvex-batch scalogram --type=svg --channel=1 -o images run*.wav
  tarvex-batch extract --channel=Fp1 --from=2min --to=2.5min -o fp1.txt night.edf
  tarvex-batch denoise --threshold=20 --output-format=same birdsong.wav
  tarvex-batch denoise --column=pressure --time-column=time export.csv
  tarvex-batch extract --rate=250 --from=7200s --to=7210s -o piece.txt holter.txt
  tarvex-batch denoise --threshold=5 --max-scale=30 --reference=piece.txt holter.txt
  tarvex-batch denoise --grid=log --min-freq=60 --threshold=5 speech.wav
  tarvex-batch scalogram --grid=log --voices=24 --min-freq=60 -o speech.png speech.wav
)";
}

namespace {

// Builds the answer to --version, also ending with its own line break, so runBatch writes it to
// the output unchanged.
std::string versionText() {
    // TARVEX_VERSION has to expand to a string literal: the compiler joins it with its neighbours
    // into one string, and a number or a variable there would not compile.
    return "tarvex-batch (Tarvex) " TARVEX_VERSION "\n"
           "Copyright (C) 2026 the Tarvex developers.\n"
           "License GPL-3.0-or-later <https://gnu.org/licenses/gpl.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

// Tells whether an argument before any "--" is exactly `a` or, when given, `b`. It compares whole
// arguments and knows nothing of which options take values, so it can run before the command is
// known. The command's name is scanned as well, which lets "--help" stand alone as the first
// argument.
bool asks(const std::vector<std::string>& args, const char* a, const char* b = nullptr) {
    for (const std::string& arg : args) {
        // What follows "--" is a plain argument, such as a file that happens to be called "-h". So
        // "denoise -- -h" does not ask for help, while "denoise -h --" does, because the match is
        // met first.
        if (arg == "--")
            return false;
        // The test of `b` comes first because it is null when the option has no short form, and a
        // string must not be compared with a null pointer.
        if (arg == a || (b && arg == b))
            return true;
    }
    return false;
}

} // namespace

// Handles help and version first, then takes --progress out, sets the threads and the progress
// style, and hands the remaining arguments to the command, whose return value becomes the exit
// status. A UsageError thrown anywhere on this path, by a command too, ends in the one handler
// below; exceptions of other types are not caught here and go on to the caller.
int runBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             bool showProgress, int stdinFd) {
    try {
        // Help is looked for before anything is checked, so "denoise --help" works without a file
        // and even an unknown command followed by --help prints the help and returns 0. The bare
        // word "help" counts only in first place, since later it may be a file's name. The
        // emptiness test must precede args[0], because an empty command line is refused only
        // further down.
        if (asks(args, "--help", "-h") || (!args.empty() && args[0] == "help")) {
            out << batchHelp();
            return 0;
        }
        // Tested after help, so a command line with both --help and --version prints the help
        // only.
        if (asks(args, "--version")) {
            out << versionText();
            return 0;
        }
        // Everything below relies on this check: args[0] and args.begin() + 1 both need at least
        // one argument.
        if (args.empty())
            throw UsageError{"no command given"};
        // --progress belongs to every command: taken out here, before the command's options.
        std::vector<std::string> rest;
        // Only records that --progress was given; whether it has an effect is decided with the
        // style below.
        bool progressLines = false;
        // Starts after the command's name, which is therefore left out of `rest`. The name must
        // come first: "--progress denoise" ends as the unknown command --progress.
        for (auto a = args.begin() + 1; a != args.end(); ++a) {
            // The "--" is copied together with all that follows it, because the command's
            // ArgumentReader needs to see it to treat the later arguments as plain ones. For
            // example, "denoise --progress a.txt -- --progress" leaves "a.txt -- --progress" in
            // `rest`: the first --progress is the option, the second a file.
            if (*a == "--") {
                rest.insert(rest.end(), a, args.end());
                break;
            }
            // Only the bare word is taken out. A form with a value, such as "--progress=1", stays
            // in `rest` and is left to the command's own option reading.
            if (*a == "--progress")
                progressLines = true;
            else
                rest.push_back(*a);
        }
        // Has to come before the command runs: denoise applies --threads while reading its
        // options, and a reset after that would undo the user's number.
        setWorkerThreads(0); // all cores, unless this command line says otherwise
        // A terminal wins over --progress: with `showProgress` set the option is still accepted
        // and removed, but the style stays Terminal. Lines are chosen only off a terminal, and
        // without the option nothing is shown there.
        const ProgressStyle style = showProgress    ? ProgressStyle::Terminal
                                    : progressLines ? ProgressStyle::Lines
                                                    : ProgressStyle::None;
        // Holds references to the caller's two streams, not copies, so it is meant to last no
        // longer than this call.
        const BatchStreams io{out, err, stdinFd, style};
        // Names are compared exactly, so "Denoise" is not a command. Each command gets `rest`,
        // without its own name, and its status is returned unchanged: denoise, for one, gives 1
        // when a file failed.
        if (args[0] == "denoise")
            return denoise(rest, io);
        if (args[0] == "scalogram")
            return scalogram(rest, io);
        if (args[0] == "extract")
            return extract(rest, io);
        // Reached only when no name above matched. A new command needs its own test before this
        // line, as well as its entry in the help text.
        throw UsageError{"unknown command " + args[0]};
    } catch (const UsageError& e) {
        // The message can quote the command line, as the unknown command's name does, so it goes
        // through printable before it is shown; the fixed words around it need no such step.
        err << "tarvex-batch: " << printable(e.message) << "\nTry 'tarvex-batch --help'.\n";
        // Not the only source of status 2: denoise returns it directly when its reference cannot
        // be read, after its own message and without the hint about --help.
        return 2;
    }
}
