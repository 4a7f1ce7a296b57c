// SPDX-License-Identifier: GPL-3.0-or-later
#include "mat.h"

#include "format_common.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <matio.h>
#include <memory>
#include <mutex>

namespace {

// matio reports through a process-wide log function; its messages would go to standard error.
thread_local std::string lastMatioMessage;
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

bool isNumeric(const matvar_t& v) {
    return v.class_type >= MAT_C_DOUBLE && v.class_type <= MAT_C_UINT64;
}

const char* className(matio_classes c) {
    switch (c) {
    case MAT_C_DOUBLE:
        return "double";
    case MAT_C_SINGLE:
        return "single";
    case MAT_C_INT8:
        return "int8";
    case MAT_C_UINT8:
        return "uint8";
    case MAT_C_INT16:
        return "int16";
    case MAT_C_UINT16:
        return "uint16";
    case MAT_C_INT32:
        return "int32";
    case MAT_C_UINT32:
        return "uint32";
    case MAT_C_INT64:
        return "int64";
    case MAT_C_UINT64:
        return "uint64";
    case MAT_C_CELL:
        return "cell";
    case MAT_C_STRUCT:
        return "struct";
    case MAT_C_CHAR:
        return "char";
    case MAT_C_SPARSE:
        return "sparse";
    default:
        return "other";
    }
}

std::string describe(const matvar_t& v) {
    std::string dims;
    for (int i = 0; i < v.rank; ++i)
        dims += (i ? "x" : "") + std::to_string(v.dims[i]);
    return std::string(v.name ? v.name : "?") + " (" + dims + " " +
           (v.isComplex ? "complex " : "") + className(v.class_type) + ")";
}

template <typename T>
void convert(const void* data, size_t first, size_t stride, size_t n, double* out) {
    const T* p = static_cast<const T*>(data);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<double>(p[first + i * stride]);
}

} // namespace

Recording readMat(const std::string& path, const RecordingChoice& choice) {
    std::call_once(logInstalled, [] { Mat_LogInitFunc("tarvex", keepMessage); });
    std::lock_guard<std::mutex> lock(matioLock);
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
        all.push_back(describe(*info));
        if (isNumeric(*info) && !info->isComplex)
            numeric.push_back(info->name);
        if (info->name == choice.variable)
            found = true;
    }
    std::sort(all.begin(), all.end()); // file order differs between versions 5 and 7.3
    const std::string listing = all.empty() ? "none" : listChannels(all);
    if (choice.variable.empty()) {
        if (numeric.size() != 1)
            throw RecordingError("this MAT file holds " +
                                 plural(numeric.size(), "numeric variables") +
                                 (numeric.empty() ? "" : "; choose one with --variable") +
                                 "; its variables: " + listing);
        chosen = numeric[0];
    } else if (!found) {
        throw RecordingError("there is no variable '" + choice.variable +
                             "' in this MAT file; its variables: " + listing);
    }
    Mat_Rewind(mat.get());
    lastMatioMessage.clear();
    Var v(Mat_VarRead(mat.get(), chosen.c_str()));
    if (!v || (v->data == nullptr && Mat_VarGetSize(v.get()) > 0))
        throw RecordingError("the MAT library cannot read the variable '" + chosen + "'" +
                             (lastMatioMessage.empty() ? "" : ": " + lastMatioMessage));
    if (!isNumeric(*v) || v->isComplex)
        throw RecordingError("the variable " + describe(*v) +
                             " is not a real numeric vector or matrix");
    for (int i = 2; i < v->rank; ++i)
        if (v->dims[i] != 1)
            throw RecordingError("the variable " + describe(*v) +
                                 " has more than two dimensions; a vector or a matrix is read");
    const size_t rows = v->rank > 0 ? v->dims[0] : 1;
    const size_t columns = v->rank > 1 ? v->dims[1] : 1;
    if (rows * columns == 0 || v->data == nullptr)
        throw RecordingError("the variable " + describe(*v) + " is empty");
    // Column-major: element (r, c) at r + c * rows. Channels lie along the shorter dimension.
    const bool vector = rows == 1 || columns == 1;
    const bool channelPerColumn = vector || rows >= columns;
    const size_t channels = vector ? 1 : channelPerColumn ? columns : rows;
    const size_t length = vector ? rows * columns : channelPerColumn ? rows : columns;
    std::vector<std::string> names(channels);
    const size_t channel =
        chooseChannel(choice.channel, {"the MAT variable " + describe(*v) + ", a matrix",
                                       channelPerColumn ? "columns" : "rows", "--channel", names});
    const size_t first = vector ? 0 : channelPerColumn ? channel * rows : channel;
    const size_t stride = vector || channelPerColumn ? 1 : rows;
    static const int sizes[] = {8, 4, 1, 1, 2, 2, 4, 4, 8, 8}; // MAT_C_DOUBLE to MAT_C_UINT64
    if (v->data_size != sizes[v->class_type - MAT_C_DOUBLE] ||
        Mat_VarGetSize(v.get()) < rows * columns * size_t(v->data_size))
        throw RecordingError("the MAT library read the variable '" + chosen +
                             "' in an unexpected form");
    Recording r;
    r.samples.resize(length);
    double* out = r.samples.data();
    switch (v->class_type) {
    case MAT_C_DOUBLE:
        convert<double>(v->data, first, stride, length, out);
        break;
    case MAT_C_SINGLE:
        convert<float>(v->data, first, stride, length, out);
        break;
    case MAT_C_INT8:
        convert<int8_t>(v->data, first, stride, length, out);
        break;
    case MAT_C_UINT8:
        convert<uint8_t>(v->data, first, stride, length, out);
        break;
    case MAT_C_INT16:
        convert<int16_t>(v->data, first, stride, length, out);
        break;
    case MAT_C_UINT16:
        convert<uint16_t>(v->data, first, stride, length, out);
        break;
    case MAT_C_INT32:
        convert<int32_t>(v->data, first, stride, length, out);
        break;
    case MAT_C_UINT32:
        convert<uint32_t>(v->data, first, stride, length, out);
        break;
    case MAT_C_INT64:
        convert<int64_t>(v->data, first, stride, length, out);
        break;
    case MAT_C_UINT64:
        convert<uint64_t>(v->data, first, stride, length, out);
        break;
    default:
        break;
    }
    r.format = "mat";
    r.channel = static_cast<int>(channel);
    r.channelCount = static_cast<int>(channels);
    r.channelName = chosen;
    return r;
}
