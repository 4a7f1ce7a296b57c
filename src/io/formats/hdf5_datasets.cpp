// SPDX-License-Identifier: GPL-3.0-or-later
#include "hdf5_datasets.h"

#include "channel_choice.h"
#include "format_common.h"
#include "matrix.h"

#include <hdf5.h>

#include <algorithm>
#include <cstdint>
#include <sys/stat.h>
#include <vector>

namespace {

// An HDF5 identifier closed by `close` when it goes.
template <herr_t (*close)(hid_t)> class Id {
public:
    // Takes ownership of `id`. HDF5 reports failure by a negative identifier, which may be stored
    // here and is then not closed.
    explicit Id(hid_t id) : id_(id) {}
    ~Id() {
        if (id_ >= 0)
            close(id_);
    }
    // A copy would close the same identifier twice.
    Id(const Id&) = delete;
    Id& operator=(const Id&) = delete;
    hid_t get() const { return id_; }
    bool valid() const { return id_ >= 0; }

private:
    hid_t id_;
};

struct Dataset {
    std::string name;
    bool numeric = false;
    std::vector<hsize_t> dims; // as the file's writer knows them: MATLAB's for a MAT file
    std::string typeName;
    // Gives the wording used in listings and messages, such as "x (3x1000 float64)"; without
    // dimensions it says "scalar".
    std::string described() const {
        std::string d;
        for (size_t i = 0; i < dims.size(); ++i)
            d += (i ? "x" : "") + std::to_string(dims[i]);
        return name + " (" + (d.empty() ? "scalar" : d) + " " + typeName + ")";
    }
};

// Called by H5Literate for each link of the root group, without descending into groups. Returning
// 0 continues the iteration, so whatever is not a dataset is passed over.
herr_t collect(hid_t group, const char* name, const H5L_info_t*, void* data) {
    H5O_info_t info{};
    if (H5Oget_info_by_name(group, name, &info, H5P_DEFAULT) >= 0 && info.type == H5O_TYPE_DATASET)
        static_cast<std::vector<std::string>*>(data)->push_back(name);
    return 0;
}

Dataset describe(hid_t file, const std::string& name, bool matlabOrder) {
    Dataset d;
    d.name = name;
    const Id<H5Dclose> set(H5Dopen2(file, name.c_str(), H5P_DEFAULT));
    // A dataset that cannot be opened stays in the listing as not numeric, so it is not picked by
    // default.
    if (!set.valid())
        return d;
    const Id<H5Tclose> type(H5Dget_type(set.get()));
    const Id<H5Sclose> space(H5Dget_space(set.get()));
    const H5T_class_t cls = H5Tget_class(type.get());
    const size_t bytes = H5Tget_size(type.get());
    d.numeric = cls == H5T_INTEGER || cls == H5T_FLOAT;
    d.typeName = cls == H5T_FLOAT     ? "float" + std::to_string(8 * bytes)
                 : cls == H5T_INTEGER ? (H5Tget_sign(type.get()) == H5T_SGN_NONE ? "uint" : "int") +
                                            std::to_string(8 * bytes)
                                      : "not numeric";
    const int rank = H5Sget_simple_extent_ndims(space.get());
    // A scalar has rank 0 and leaves `dims` empty; a negative rank is a failed query.
    if (rank >= 0) {
        d.dims.resize(size_t(rank));
        H5Sget_simple_extent_dims(space.get(), d.dims.data(), nullptr);
        // A 3x1000 MATLAB matrix is stored as 1000x3 and turned back to 3x1000 here.
        if (matlabOrder) // HDF5 lists the dimensions of MATLAB's column-major arrays backwards
            std::reverse(d.dims.begin(), d.dims.end());
    }
    return d;
}

// What the walk of a file's links found leading out of it ("" = nothing).
struct Containment {
    std::string refusal;
};

// The walk reports names relative to the root without a leading slash: "g/x" is shown as '/g/x'.
std::string quoted(const char* name) {
    return std::string("'") + (name[0] == '/' ? "" : "/") + name + "'";
}

// Examines one link of the walk: its kind before anything is followed, then, for a dataset
// reached through a hard link, where its data is stored.
herr_t examine(hid_t root, const char* name, const H5L_info_t* link, void* data) {
    std::string& refusal = static_cast<Containment*>(data)->refusal;
    // The link's type must be tested before H5Oget_info_by_name below, which would follow an
    // external link and open the other file.
    if (link->type == H5L_TYPE_EXTERNAL) {
        refusal = quoted(name) + " is an external link to another file";
        // The extra zero byte keeps the value terminated. The refusal is already set, so failing
        // to read the target only leaves its name out.
        std::vector<char> value(link->u.val_size + 1, '\0');
        const char *file = nullptr, *object = nullptr;
        unsigned flags = 0;
        if (H5Lget_val(root, name, value.data(), value.size(), H5P_DEFAULT) >= 0 &&
            H5Lunpack_elink_val(value.data(), link->u.val_size, &flags, &file, &object) >= 0 &&
            file)
            refusal += std::string(" (") + file + ")";
        // A positive result stops H5Lvisit at once, so the first finding is the one reported.
        return 1;
    }
    if (link->type == H5L_TYPE_SOFT)
        return 0; // a path in this file: the walk examines every link it could pass
    if (link->type != H5L_TYPE_HARD) {
        refusal = quoted(name) + " is a link of a user-defined kind, which may lead anywhere";
        return 1;
    }
    H5O_info_t info{};
    if (H5Oget_info_by_name(root, name, &info, H5P_DEFAULT) < 0 || info.type != H5O_TYPE_DATASET)
        return 0;
    const Id<H5Dclose> set(H5Dopen2(root, name, H5P_DEFAULT));
    // When the dataset did not open, -1 is stored instead, so the one test below covers both
    // failures.
    const Id<H5Pclose> creation(set.valid() ? H5Dget_create_plist(set.get()) : -1);
    if (!creation.valid()) {
        refusal = "the HDF5 library cannot open the dataset " + quoted(name) +
                  " to see where its data is stored";
        return 1;
    }
    if (H5Pget_layout(creation.get()) == H5D_VIRTUAL)
        refusal = "the dataset " + quoted(name) +
                  " is a virtual dataset, whose data is taken from other datasets or files";
    else if (H5Pget_external_count(creation.get()) != 0) {
        // The test for anything but 0 also brings a negative count here, which is a failed query.
        // The file's name is added when HDF5 can give it.
        refusal = "the dataset " + quoted(name) + " keeps its data in another file";
        char file[4096] = {};
        off_t offset = 0;
        hsize_t size = 0;
        if (H5Pget_external(creation.get(), 0, sizeof file, file, &offset, &size) >= 0 && file[0])
            refusal += std::string(" (") + file + ")";
    }
    return refusal.empty() ? 0 : 1;
}

} // namespace

void refuseDataOutsideHdf5File(const std::string& path) {
    // Turns off HDF5's own printing of errors; the setting outlasts this call.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr); // refusals are ours to word
    const Id<H5Fclose> file(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
    if (!file.valid())
        throw RecordingError("the HDF5 library cannot open this file");
    Containment found;
    // Hard links only are descended, each group once, so a cycle of links ends.
    const herr_t walked = H5Lvisit(file.get(), H5_INDEX_NAME, H5_ITER_NATIVE, examine, &found);
    // Tested before `walked`, because a refusal stops the walk with a positive result, not an
    // error.
    if (!found.refusal.empty())
        throw RecordingError(found.refusal + "; only data stored in the file itself is read");
    if (walked < 0)
        throw RecordingError("the HDF5 library cannot list what this file holds");
}

bool startsAsHdf5(std::string_view start) {
    // The length is given explicitly so that the view covers exactly the 8 bytes of the signature.
    const std::string_view signature("\x89HDF\r\n\x1a\n", 8);
    // HDF5 allows a block of other data before its signature, and MATLAB puts 512 bytes there. The
    // size test (512 + 8 = 520) must come first, as substr throws for a start past the end.
    return start.substr(0, 8) == signature ||
           (start.size() >= 520 && start.substr(512, 8) == signature);
}

Recording readHdf5Dataset(const std::string& path, const RecordingChoice& choice,
                          bool matlabOrder) {
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr); // refusals are ours to word
    const Id<H5Fclose> file(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
    if (!file.valid())
        throw RecordingError("the HDF5 library cannot open this file");
    std::vector<std::string> names;
    // Iterating by increasing name gives the listing in messages a fixed order.
    H5Literate(file.get(), H5_INDEX_NAME, H5_ITER_INC, nullptr, collect, &names);
    std::vector<Dataset> sets;
    std::vector<std::string> all, numeric;
    for (const std::string& n : names) {
        sets.push_back(describe(file.get(), n, matlabOrder));
        all.push_back(sets.back().described());
        if (sets.back().numeric)
            numeric.push_back(n);
    }
    const std::string listing = all.empty() ? "none" : listChannels(all);
    const auto named = [&](const std::string& name) {
        return std::find_if(sets.begin(), sets.end(),
                            [&](const Dataset& d) { return d.name == name; });
    };
    // An empty choice.variable may look missing here, but chooseVariable disregards that flag when
    // nothing was requested.
    const std::string chosen = chooseVariable(choice.variable, named(choice.variable) != sets.end(),
                                              numeric, "HDF5 file", "dataset", listing);
    const auto found = named(chosen);
    // `found` points at an entry: `chosen` is either a requested name that was found or one from
    // `numeric`.
    const Dataset& d = *found;
    // Needed even after the choice, since a dataset requested by name may be of another type or
    // have more dimensions.
    if (!d.numeric || d.dims.size() > 2)
        throw RecordingError("the dataset " + d.described() +
                             " is not a real numeric vector or matrix");
    // A scalar counts as 1x1 and a vector of n elements as n rows of one column.
    const size_t rows = d.dims.empty() ? 1 : size_t(d.dims[0]);
    const size_t columns = d.dims.size() == 2 ? size_t(d.dims[1]) : 1;
    if (rows * columns == 0)
        throw RecordingError("the dataset " + d.described() + " is empty");

    const Id<H5Dclose> set(H5Dopen2(file.get(), chosen.c_str(), H5P_DEFAULT));
    const Id<H5Pclose> creation(H5Dget_create_plist(set.get()));
    struct stat st {};
    // An unknown file size counts as 0, so that any claim is refused.
    const uint64_t fileBytes = ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
    // Any filter on the dataset counts as compression and gets the wider limit.
    const bool filtered = creation.valid() && H5Pget_nfilters(creation.get()) > 0;
    uint64_t elements = 0;
    // A product beyond 64 bits is set to the largest value, so that the check below refuses it
    // instead of seeing a small wrapped number.
    if (__builtin_mul_overflow(uint64_t(rows), uint64_t(columns), &elements))
        elements = UINT64_MAX;
    checkClaimedElements(elements, filtered, fileBytes,
                         "this HDF5 file is truncated, or lies about its dataset " + d.described());

    const MatrixLayout layout = matrixLayout(rows, columns, matlabOrder, choice.orientation,
                                             "the dataset " + d.described());
    std::vector<std::string> channelNames(layout.channels);
    const size_t channel =
        chooseChannel(choice.channel, {"the dataset " + d.described() + ", a matrix",
                                       layout.channelsAreColumns ? "columns" : "rows",
                                       ChannelChoice::Channel, channelNames});
    Recording r;
    // Sized only after the claim was checked, and before H5Dread writes into it.
    r.samples.resize(layout.length);
    // One channel's elements only, converted to double by HDF5.
    const Id<H5Sclose> space(H5Dget_space(set.get()));
    const hsize_t length = layout.length;
    // The memory side is a plain row of `length` elements, which must equal the number selected in
    // the file.
    const Id<H5Sclose> memory(H5Screate_simple(1, &length, nullptr));
    herr_t status = 0;
    if (layout.channels > 1) {
        // In HDF5's own order (rows of `stored[1]` elements), a channel is one stored row or one
        // stored column; MATLAB's columns are HDF5's rows.
        const hsize_t stored[2] = {matlabOrder ? columns : rows, matlabOrder ? rows : columns};
        // For a 3x1000 MATLAB matrix whose channels are rows, `stored` is {1000, 3} and a channel
        // is a stored column: channel 1 has start {0, 1} and count {1000, 1}.
        const bool storedColumn = layout.channelsAreColumns != matlabOrder;
        const hsize_t start[2] = {storedColumn ? 0 : channel, storedColumn ? channel : 0};
        const hsize_t count[2] = {storedColumn ? stored[0] : 1, storedColumn ? 1 : stored[1]};
        status = H5Sselect_hyperslab(space.get(), H5S_SELECT_SET, start, nullptr, count, nullptr);
    } // a vector, of either shape, is read whole
    if (status < 0 || H5Dread(set.get(), H5T_NATIVE_DOUBLE, memory.get(), space.get(), H5P_DEFAULT,
                              r.samples.data()) < 0)
        throw RecordingError("the HDF5 library cannot read the dataset " + d.described());
    // The format table has no entry for HDF5; "mat" is the name that findRecordingFormat knows.
    r.format = "mat";
    // Counted from 0, as in the selection above.
    r.channel = static_cast<int>(channel);
    r.channelCount = static_cast<int>(layout.channels);
    r.channelName = chosen;
    return r;
}
