// SPDX-License-Identifier: GPL-3.0-or-later
// read: one channel of a recording, through the settings library's reading of an input, as
// tarvex-batch reads it; and the pieces tarvex.dask.read reads block by block.
#include "binding.h"

#include "memory_budget.h"
#include "messages.h"
#include "recording.h"
#include "recording_input.h"
#include "time_value.h"

#include <pybind11/stl/filesystem.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

// A number from 1 or a name, as --channel takes it.
std::string channelText(const std::optional<py::object>& channel) {
    // Absent and None both become "", which stands for no choice further on. That is why an
    // explicit '' is refused below: let through, it would silently count as "not given".
    if (!channel || channel->is_none())
        return "";
    // This test has to come before the one for int: Python's bool is a subclass of int, so True
    // would otherwise be taken as channel 1.
    if (py::isinstance<py::bool_>(*channel))
        throw py::type_error("channel and column take a name (str) or a number from 1 (int)");
    if (py::isinstance<py::int_>(*channel)) {
        const long long n = channel->cast<long long>();
        if (n < 1)
            throw py::value_error("channel and column are numbered from 1");
        // A number travels on as its decimal text, so 3 and '3' give the same string and what
        // follows cannot tell them apart.
        return std::to_string(n);
    }
    if (py::isinstance<py::str>(*channel)) {
        std::string name = channel->cast<std::string>();
        if (name.empty())
            throw py::value_error("channel and column take a name or a number, not ''");
        return name;
    }
    throw py::type_error("channel and column take a name (str) or a number from 1 (int)");
}

// A place in the recording: a sample number (int) or a time ("12.5s").
std::optional<TimeValue> placeOf(const char* name, const std::optional<py::object>& place) {
    // No value means no bound was asked for, which differs from sample 0.
    if (!place || place->is_none())
        return std::nullopt;
    // bool is excluded here because it passes as an int; True then fails the str test below and
    // ends as a TypeError. So 0 gives the first sample, -1 a ValueError and True a TypeError.
    if (py::isinstance<py::int_>(*place) && !py::isinstance<py::bool_>(*place)) {
        const long long n = place->cast<long long>();
        if (n < 0)
            throw py::value_error(std::string(name) + " is a sample number from 0");
        return sampleCount(n);
    }
    if (!py::isinstance<py::str>(*place))
        throw py::type_error(std::string(name) +
                             " takes a sample number (int) or a time such as '12.5s' (str)");
    // The parser's own exception is turned into a ValueError that starts with the argument's name,
    // so the caller sees whether start or stop was malformed.
    try {
        return parseTimeValue(place->cast<std::string>());
    } catch (const TimeValueError& e) {
        throw py::value_error(std::string(name) + ": " + e.message);
    }
}

// Gathers the keywords that pick the data into one RecordingChoice, for both readChannel and
// readPiece. What was not given is left as an empty string.
RecordingChoice choiceOf(const std::optional<py::object>& channel,
                         const std::optional<py::object>& column,
                         const std::optional<std::string>& variable,
                         const std::optional<std::string>& format,
                         const std::optional<py::object>& timeColumn, bool decimalComma) {
    // None counts as not given, so channel=None with column=2 is accepted; only two real values
    // clash.
    const bool hasChannel = channel && !channel->is_none(),
               hasColumn = column && !column->is_none();
    if (hasChannel && hasColumn)
        throw py::value_error("channel and column name the same choice; give one of them");
    RecordingChoice c;
    // When channel is not given, column is passed on even if it is missing too; channelText turns
    // that into "".
    c.channel = channelText(hasChannel ? channel : column);
    c.timeColumn = channelText(timeColumn);
    c.variable = variable.value_or("");
    c.format = format.value_or("");
    c.decimalComma = decimalComma;
    return c;
}

// Raises OSError (errno, tarvex-batch's text, path) when `path` cannot be opened for reading.
void requireOpenable(const std::string& path) {
    // An empty text means the file opened, and nothing more is done here. The reading itself opens
    // the path again later.
    if (openFailure(path, keywordWords()).empty())
        return;
    // This second attempt is made only to get errno. O_NONBLOCK keeps it from waiting on a FIFO
    // that has no writer. Should it succeed although the first one failed, there is no errno to
    // report and ENOENT stands in.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    const int error = fd < 0 ? errno : ENOENT;
    if (fd >= 0)
        ::close(fd);
    // Python calls OSError with this tuple as its arguments: it fills errno, strerror and
    // filename, and picks the subclass by number, so ENOENT arrives as FileNotFoundError. The
    // throw must follow directly, as error_already_set takes over the error that is pending.
    PyErr_SetObject(PyExc_OSError, py::make_tuple(error, oneLine(kOpenFailureText), path).ptr());
    throw py::error_already_set();
}

// Arguments are checked before the file is touched, so a wrong keyword is reported even when the
// path does not exist. The reading then runs without the GIL, and Python objects are built only
// after it is held again.
py::tuple readChannel(const std::filesystem::path& file, const std::optional<py::object>& channel,
                      const std::optional<py::object>& column,
                      const std::optional<std::string>& variable, const std::optional<double>& rate,
                      const std::optional<py::object>& start, const std::optional<py::object>& stop,
                      const std::optional<std::string>& format,
                      const std::optional<py::object>& timeColumn, bool decimalComma) {
    const std::string path = file.string();
    RecordingRequest request;
    request.choice = choiceOf(channel, column, variable, format, timeColumn, decimalComma);
    request.words = keywordWords();
    // A given rate is checked before the next step, where 0 comes to mean "no rate given"; a
    // caller's own 0 must not slip into that meaning.
    if (rate)
        checkRate(*rate, request.words);
    request.rate = rate.value_or(0);
    request.from = placeOf("start", start);
    request.to = placeOf("stop", stop);
    checkRecordingRequest(request);
    requireOpenable(path);
    // Everything the lambda uses was converted to C++ values above. No Python object may be
    // touched inside it, because other Python threads can run meanwhile.
    InputRecording in = withoutGil(
        [&] { return readRecordingInput(path, -1, request, MemoryPlan::extract(false)); });
    // This reader reports failure as text, not by throwing, so the test has to come before the
    // samples are used.
    if (!in.failure.empty())
        throw py::value_error(in.failure);
    // The samples are copied so that the array owns its memory; the vector is freed when this
    // function returns.
    py::array_t<double> samples(static_cast<py::ssize_t>(in.samples.size()));
    std::memcpy(samples.mutable_data(), in.samples.data(), in.samples.size() * sizeof(double));
    py::list warnings;
    for (const std::string& w : in.warnings)
        warnings.append(w);
    py::dict info;
    info["format"] = in.format;
    info["first"] = in.first;
    info["channel_length"] = in.channelLength;
    info["warnings"] = warnings;
    // A rate of 0 becomes None, so Python code cannot mistake it for a real rate.
    return py::make_tuple(samples, in.rate > 0 ? py::object(py::float_(in.rate)) : py::none(),
                          info);
}

// Takes fewer choices than readChannel: variable and time column stay empty and the decimal comma
// is off. Its reader signals failure with a RecordingError instead of a text in the result.
py::tuple readPiece(const std::filesystem::path& file, const std::optional<py::object>& channel,
                    const std::optional<py::object>& column,
                    const std::optional<std::string>& format, uint64_t first, uint64_t count) {
    const std::string path = file.string();
    const RecordingChoice choice =
        choiceOf(channel, column, std::nullopt, format, std::nullopt, false);
    requireOpenable(path);
    RecordingPiece piece;
    try {
        piece = withoutGil([&] { return readRecordingPiece(path, choice, first, count); });
    } catch (const RecordingError& e) {
        // When the error carries details of the channel choice, the text is built here with the
        // Python keywords' wording; otherwise the error's own message is used. The path is put in
        // front in both cases.
        throw py::value_error(
            path + ": " +
            (e.channel ? channelRefusalText(*e.channel, keywordWords().choice) : e.message));
    }
    // A reference, so the samples are copied once, into the array, and not twice; piece outlives
    // it.
    const std::vector<double>& v = piece.recording.samples;
    py::array_t<double> samples(static_cast<py::ssize_t>(v.size()));
    std::memcpy(samples.mutable_data(), v.data(), v.size() * sizeof(double));
    const double r = piece.recording.rate;
    // The order differs from readChannel's: the channel's length comes second, the rate third, and
    // the format is a plain item, not part of a dict.
    return py::make_tuple(samples, piece.channelLength,
                          r > 0 ? py::object(py::float_(r)) : py::none(), piece.recording.format);
}

} // namespace

// Everything up to stop may be given by position, so the order of those parameters is part of the
// interface. From format on, arguments must be named and can be reordered freely. The _a names
// must stay in step with the parameters of the C++ functions, since pybind11 matches them by
// position.
void defineRead(py::module_& m) {
    using namespace py::literals;
    m.def("read", &readChannel, "path"_a, "channel"_a = py::none(), "column"_a = py::none(),
          "variable"_a = py::none(), "rate"_a = py::none(), "start"_a = py::none(),
          "stop"_a = py::none(), py::kw_only(), "format"_a = py::none(),
          "time_column"_a = py::none(), "decimal_comma"_a = false,
          R"doc(One channel of a recording, read as tarvex-batch reads its inputs.

Formats: the window's signal text, delimited text (CSV, TSV, ...), sound files (WAV, FLAC, Ogg,
AIFF, ...), EDF/EDF+/BDF, MATLAB MAT (v5, v7.3), WFDB records and NumPy .npy, detected from the
content (or forced with format=).

Parameters
----------
path : str or os.PathLike
    The file (for WFDB the .hea file, the record name or its .dat file).
channel, column : str or int, optional
    The channel (EDF, WFDB, sound) or column (delimited text, matrices): a name as the file
    gives it or a number from 1; the same choice under two names, give one. Required when
    the file holds several; the message lists them.
variable : str, optional
    MAT files: the variable (required when there are several numeric ones).
rate : float, optional
    Sampling rate in Hz, replacing the file's (or giving one where the file has none).
start, stop : int or str, optional
    The piece [start, stop) to read: sample numbers (int, from 0) or times such as '12.5s',
    '250ms', '2min' (which need a rate).
format : str, optional
    'text', 'csv', 'sound', 'edf', 'mat', 'wfdb' or 'npy' instead of detecting it.
time_column : str or int, optional
    Delimited text: the column of times in seconds that gives the rate.
decimal_comma : bool, optional
    Delimited text: ',' is the decimal separator.

Returns
-------
samples : numpy.ndarray
    float64, shape (N,): physical values (sound scaled to [-1, 1), EDF and WFDB in the
    channel's unit).
rate : float or None
    Samples per second, or None where neither the file nor rate gives one.
info : dict
    'format' (the format's name), 'first' (where the piece starts in the channel, in samples),
    'channel_length' (samples in the whole channel), 'warnings' (list of str: things the file
    holds that did not stop the reading).

Raises
------
OSError
    The file cannot be opened (errno and filename set).
ValueError
    Anything else that stops the reading, with the text tarvex-batch prints after the file's
    name: an unknown channel (listing the channels; the choice named by these arguments,
    channel=, column=, time_column=, where tarvex-batch names its options), a malformed file, a
    piece outside the recording, a sample that is not finite.
)doc");

    // With first and count left at their defaults the call only asks for the channel's length,
    // which lets a caller plan its blocks before it reads any of them.
    m.def("_read_piece", &readPiece, "path"_a, "channel"_a = py::none(), "column"_a = py::none(),
          "format"_a = py::none(), "first"_a = 0, "count"_a = 0,
          "(samples, channel_length, rate or None, format): samples [first, first + count) of "
          "the chosen channel of a .npy, sound, EDF/BDF or WFDB file, read without the rest of "
          "the file; "
          "count 0 reads only the length. ValueError for other formats, with the reason.");
}
