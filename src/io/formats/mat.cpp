// SPDX-License-Identifier: GPL-3.0-or-later
#include "mat.h"

#include "channel_choice.h"
#include "format_common.h"
#include "hdf5_datasets.h"
#include "mat4_headers.h"
#include "mat5_elements.h"
#include "matrix.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <matio.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>

namespace {

// matio reports through a process-wide log function; its messages would go to standard error.
thread_local std::string lastMatioMessage;
// Keeps only the latest message on each thread, so readMat clears it before opening and before
// reading; what it then appends to an error comes from that step and not from an earlier file.
void keepMessage(int, char* message) {
    lastMatioMessage = message ? message : "";
}
std::once_flag logInstalled;
// HDF5, under matio for version 7.3 files, is not built to be called from several threads.
std::mutex matioLock;

struct MatCloser {
    void operator()(mat_t* m) const { Mat_Close(m); }
};
struct VarFree {
    void operator()(matvar_t* v) const { Mat_VarFree(v); }
};
using Var = std::unique_ptr<matvar_t, VarFree>;

// Relies on matio numbering its classes from double to uint64 without a gap. Complex values pass
// this test, so callers check isComplex separately.
bool isNumeric(const matvar_t& v) {
    return v.class_type >= MAT_C_DOUBLE && v.class_type <= MAT_C_UINT64;
}

// The classes of MATLAB's variables: their names, and for the numeric ones their elements.
struct MatClass {
    matio_classes id;
    const char* name;
    ElementType type;
};
// The element type in the last four rows is only a filler: readMat refuses those classes before it
// looks a type up. The ten numeric rows must all stay, since readMat uses their lookup without a
// null check.
constexpr MatClass kClasses[] = {
    {MAT_C_DOUBLE, "double", ElementType::Float64}, {MAT_C_SINGLE, "single", ElementType::Float32},
    {MAT_C_INT8, "int8", ElementType::Int8},        {MAT_C_UINT8, "uint8", ElementType::UInt8},
    {MAT_C_INT16, "int16", ElementType::Int16},     {MAT_C_UINT16, "uint16", ElementType::UInt16},
    {MAT_C_INT32, "int32", ElementType::Int32},     {MAT_C_UINT32, "uint32", ElementType::UInt32},
    {MAT_C_INT64, "int64", ElementType::Int64},     {MAT_C_UINT64, "uint64", ElementType::UInt64},
    {MAT_C_CELL, "cell", ElementType::Float64},     {MAT_C_STRUCT, "struct", ElementType::Float64},
    {MAT_C_CHAR, "char", ElementType::Float64},     {MAT_C_SPARSE, "sparse", ElementType::Float64},
};

const MatClass* matClass(matio_classes c) {
    for (const MatClass& k : kClasses)
        if (k.id == c)
            return &k;
    return nullptr;
}

const char* className(matio_classes c) {
    const MatClass* k = matClass(c);
    return k ? k->name : "other";
}

// Gives, for example, "x (1000x2 double)", or "x (1000x2 complex double)" when there is an
// imaginary part.
std::string describe(const matvar_t& v) {
    std::string dims;
    for (int i = 0; i < v.rank; ++i)
        dims += (i ? "x" : "") + std::to_string(v.dims[i]);
    return std::string(v.name ? v.name : "?") + " (" + dims + " " +
           (v.isComplex ? "complex " : "") + className(v.class_type) + ")";
}

// A product too large for 64 bits becomes the largest value instead of wrapping: 2^40 by 2^40
// would otherwise wrap to 0 and look like an empty variable.
void checkClaimedSize(const matvar_t& v, bool compressed, uint64_t fileBytes) {
    uint64_t elements = 1;
    for (int i = 0; i < v.rank; ++i)
        if (__builtin_mul_overflow(elements, uint64_t(v.dims[i]), &elements))
            elements = UINT64_MAX;
    checkClaimedElements(elements, compressed, fileBytes,
                         "this MAT file is truncated, or lies about its variable " + describe(v));
}

} // namespace

// Works from the outside in: the raw bytes decide the format and are checked first, then the
// variables are listed from their headers, one is chosen, its claims are checked, and only then is
// its data loaded and one channel converted. The lock is held throughout, including the calls to
// readHdf5Dataset, which needs its callers serialised.
Recording readMat(const std::string& path, const RecordingChoice& choice) {
    std::call_once(logInstalled, [] { Mat_LogInitFunc("tarvex", keepMessage); });
    std::lock_guard<std::mutex> lock(matioLock);
    // 520 bytes reach just past the 8-byte HDF5 signature when it follows a 512-byte header.
    const std::string start = head(path, 520);
    const bool hdf5 = startsAsHdf5(start);
    const bool matlabHeader = start.compare(0, 7, "MATLAB ") == 0;
    if (hdf5)
        refuseDataOutsideHdf5File(path); // before the MAT library or we follow anything
    // Without version 5's header (its version and byte-order mark at bytes 124 to 127, in the
    // file's order), the MAT library reads the file as version 4; either way it allocates what
    // the variables' headers claim, which are checked against the file first.
    const std::string mark = start.size() >= 128 ? start.substr(124, 4) : "";
    // The explicit length 4 matters: both marks contain a NUL byte, at which a plain literal would
    // end.
    const bool version5 =
        mark == std::string("\x00\x01IM", 4) || mark == std::string("\x01\x00MI", 4);
    if (!hdf5 && !version5)
        checkMat4Headers(path);
    else if (!hdf5)
        checkMat5Headers(path);
    // HDF5 without MATLAB's header: datasets as other tools write them.
    if (hdf5 && !matlabHeader)
        return readHdf5Dataset(path, choice, false);
    lastMatioMessage.clear();
    std::unique_ptr<mat_t, MatCloser> mat(Mat_Open(path.c_str(), MAT_ACC_RDONLY));
    if (!mat)
        throw RecordingError("the MAT library cannot open this file" +
                             (lastMatioMessage.empty() ? "" : ": " + lastMatioMessage));
    std::vector<std::string> all, numeric;
    std::string chosen = choice.variable;
    bool found = false;
    while (true) {
        Var info(Mat_VarReadNextInfo(mat.get()));
        if (!info)
            break;
        if (!info->name)
            continue;
        // The listing for messages takes in each named variable, whatever its class, while only
        // real numeric ones are candidates for the choice.
        all.push_back(describe(*info));
        if (isNumeric(*info) && !info->isComplex)
            numeric.push_back(info->name);
        if (info->name == choice.variable)
            found = true;
    }
    // Datasets without MATLAB's class attributes are none of the library's variables.
    if (hdf5 && numeric.empty())
        return readHdf5Dataset(path, choice, true);
    std::sort(all.begin(), all.end()); // file order differs between versions 5 and 7.3
    const std::string listing = all.empty() ? "none" : listChannels(all);
    chosen = chooseVariable(choice.variable, found, numeric, "MAT file", "variable", listing);
    {
        struct stat st {};
        const uint64_t fileBytes = ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
        const bool v73 = Mat_GetVersion(mat.get()) == MAT_FT_MAT73;
        // The listing loop ran to the end of the file, so the search for the chosen variable has
        // to start again from the first.
        Mat_Rewind(mat.get());
        // Does not stop at the first match, so if a name occurs twice, both claims are checked
        // before either can be loaded.
        while (Var info{Mat_VarReadNextInfo(mat.get())})
            if (info->name && info->name == chosen)
                checkClaimedSize(*info, v73 || info->compression != MAT_COMPRESSION_NONE,
                                 fileBytes);
        // The MAT library reads what a cut or damaged version 5 file lacks as zeros.
        if (Mat_GetVersion(mat.get()) == MAT_FT_MAT5)
            checkMat5Variable(path, chosen);
    }
    Mat_Rewind(mat.get());
    lastMatioMessage.clear();
    Var v(Mat_VarRead(mat.get(), chosen.c_str()));
    // Missing data is a failure only when the size is above zero; an empty variable passes here
    // and gets its own message below.
    if (!v || (v->data == nullptr && Mat_VarGetSize(v.get()) > 0))
        throw RecordingError("the MAT library cannot read the variable '" + chosen + "'" +
                             (lastMatioMessage.empty() ? "" : ": " + lastMatioMessage));
    if (!isNumeric(*v) || v->isComplex)
        throw RecordingError("the variable " + describe(*v) +
                             " is not a real numeric vector or matrix");
    // Trailing dimensions of 1 are harmless: 1000x2x1 is read as 1000x2, while 1000x2x3 is
    // refused.
    for (int i = 2; i < v->rank; ++i)
        if (v->dims[i] != 1)
            throw RecordingError("the variable " + describe(*v) +
                                 " has more than two dimensions; a vector or a matrix is read");
    const size_t rows = v->rank > 0 ? v->dims[0] : 1;
    const size_t columns = v->rank > 1 ? v->dims[1] : 1;
    if (rows * columns == 0 || v->data == nullptr)
        throw RecordingError("the variable " + describe(*v) + " is empty");
    const MatrixLayout layout =
        matrixLayout(rows, columns, true, choice.orientation, "the MAT variable " + describe(*v));
    // The names stay blank because a MAT matrix carries none for its rows or columns.
    std::vector<std::string> names(layout.channels);
    const size_t channel =
        chooseChannel(choice.channel, {"the MAT variable " + describe(*v) + ", a matrix",
                                       layout.channelsAreColumns ? "columns" : "rows",
                                       ChannelChoice::Channel, names});
    static const int sizes[] = {8, 4, 1, 1, 2, 2, 4, 4, 8, 8}; // MAT_C_DOUBLE to MAT_C_UINT64
    // Conversion steps through the buffer by the size of the class's element, so both that size
    // and the total bytes must agree before it starts. For int16, four places after double, the
    // table gives 2, and a 1000x2 matrix needs 4000 bytes.
    if (v->data_size != sizes[v->class_type - MAT_C_DOUBLE] ||
        Mat_VarGetSize(v.get()) < rows * columns * size_t(v->data_size))
        throw RecordingError("the MAT library read the variable '" + chosen +
                             "' in an unexpected form");
    Recording r;
    r.samples.resize(layout.length);
    // The library has already put the values in this machine's byte order, hence hostIsBigEndian()
    // for the source. MATLAB stores column after column, so in a 2x1000 matrix with rows as
    // channels, successive samples lie 2 elements apart.
    convertElements(matClass(v->class_type)->type, v->data, hostIsBigEndian(),
                    layout.index(channel, 0), layout.stride(), layout.length, r.samples.data());
    r.format = "mat";
    r.channel = static_cast<int>(channel);
    r.channelCount = static_cast<int>(layout.channels);
    // Holds the variable's name, not that of a row or column; the channel number tells those
    // apart.
    r.channelName = chosen;
    return r;
}
