/*
 * Loads a whole matrix file into one matrix_contents. read_matrix first lists the root's members
 * and the file attributes through HDF5 callbacks, then reads counts, expected if it is listed,
 * distances and key_strings. The shape of counts is taken first because expected is checked
 * against it. The first failure sets the error text and returns with `read` still false, leaving
 * the fields filled so far.
 */
#include "support/matrix_reading.h"

#include <hdf5.h>

#include <algorithm>

namespace keydist {

namespace {

// Owns one HDF5 identifier and closes it at the end of the scope with the function that suits its
// kind. A negative id marks a failed open and is not closed. Do not copy a handle, since both
// copies would close the same id.
struct handle {
    hid_t id;
    herr_t (*close)(hid_t);
    ~handle() {
        if (id >= 0) close(id);
    }
};

// Accepts variable-length strings only and returns false for any other attribute, also for a
// missing one. Callers decide what that means: for a description it is simply left out, for a file
// attribute it ends the reading.
bool read_text_attribute(hid_t object, const char* name, std::string& value) {
    handle attribute{H5Aopen(object, name, H5P_DEFAULT), H5Aclose};
    if (attribute.id < 0) return false;
    handle type{H5Aget_type(attribute.id), H5Tclose};
    if (H5Tget_class(type.id) != H5T_STRING || H5Tis_variable_str(type.id) <= 0) return false;
    handle memory{H5Tcopy(H5T_C_S1), H5Tclose};
    H5Tset_size(memory.id, H5T_VARIABLE);
    // The memory type must have the character set of the stored type, as HDF5 does not convert
    // between ASCII and UTF-8 strings.
    H5Tset_cset(memory.id, H5Tget_cset(type.id));
    char* text = nullptr;
    if (H5Aread(attribute.id, memory.id, &text) < 0 || text == nullptr) return false;
    value = text;
    // The library allocated the text during the read, so it has to be released by the library too,
    // after the copy into `value`.
    H5free_memory(text);
    return true;
}

// Called by H5Aiterate2 for each attribute of the file. Returning 0 goes on to the next one, a
// negative value stops the iteration and makes it fail, which read_matrix reports. What is not a
// string is read as a 64-bit integer.
herr_t read_file_attribute(hid_t file, const char* name, const H5A_info_t*, void* context) {
    matrix_contents& contents = *static_cast<matrix_contents*>(context);
    handle attribute{H5Aopen(file, name, H5P_DEFAULT), H5Aclose};
    handle type{H5Aget_type(attribute.id), H5Tclose};
    if (H5Tget_class(type.id) == H5T_STRING) {
        std::string value;
        if (!read_text_attribute(file, name, value)) return -1;
        contents.text_attributes[name] = value;
        return 0;
    }
    std::int64_t value = 0;
    if (H5Aread(attribute.id, H5T_NATIVE_INT64, &value) < 0) return -1;
    contents.number_attributes[name] = value;
    return 0;
}

herr_t list_member(hid_t, const char* name, const H5L_info_t*, void* context) {
    static_cast<matrix_contents*>(context)->datasets.push_back(name);
    return 0;
}

// The whole dataset in `memory_type`; its shape in `shape`.
template <typename value>
bool read_dataset(hid_t file, const char* name, hid_t memory_type, std::vector<value>& values,
                  std::vector<hsize_t>& shape, matrix_contents& contents) {
    handle dataset{H5Dopen2(file, name, H5P_DEFAULT), H5Dclose};
    if (dataset.id < 0) return false;
    handle space{H5Dget_space(dataset.id), H5Sclose};
    const int rank = H5Sget_simple_extent_ndims(space.id);
    // A negative rank, from a failed call, becomes an empty shape instead of a huge size.
    shape.assign(static_cast<std::size_t>(std::max(rank, 0)), 0);
    H5Sget_simple_extent_dims(space.id, shape.data(), nullptr);
    // Starting from 1 gives a scalar dataset, which has no dimensions, room for its one value. A
    // dimension of 0 gives an empty vector.
    std::size_t count = 1;
    for (const hsize_t size : shape) count *= size;
    values.resize(count);
    std::string description;
    if (read_text_attribute(dataset.id, "description", description))
        contents.descriptions[name] = description;
    return H5Dread(dataset.id, memory_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) >= 0;
}

}  // namespace

matrix_contents read_matrix(const std::string& path) {
    matrix_contents contents;
    // Stops HDF5 from printing its error stack, since failures are reported through `error`.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    handle file{H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose};
    if (file.id < 0) {
        contents.error = "cannot open " + path;
        return contents;
    }
    // Iterating by name in increasing order is what makes `datasets` sorted.
    H5Literate(file.id, H5_INDEX_NAME, H5_ITER_INC, nullptr, list_member, &contents);
    if (H5Aiterate2(file.id, H5_INDEX_NAME, H5_ITER_INC, nullptr, read_file_attribute, &contents) <
        0) {
        contents.error = "cannot read the file's attributes";
        return contents;
    }
    std::vector<hsize_t> shape;
    // The rank is checked before shape[0] and shape[1] are used below.
    if (!read_dataset(file.id, "counts", H5T_NATIVE_UINT64, contents.counts, shape, contents) ||
        shape.size() != 2) {
        contents.error = "cannot read counts";
        return contents;
    }
    contents.rows = shape[0];
    contents.columns = shape[1];
    {
        // The values were converted to 64 bits on reading, so the width and sign used in the file
        // have to be asked of the dataset's own type.
        handle dataset{H5Dopen2(file.id, "counts", H5P_DEFAULT), H5Dclose};
        handle type{H5Dget_type(dataset.id), H5Tclose};
        contents.count_bytes = H5Tget_size(type.id);
        contents.count_unsigned =
            H5Tget_class(type.id) == H5T_INTEGER && H5Tget_sign(type.id) == H5T_SGN_NONE;
        handle properties{H5Dget_create_plist(dataset.id), H5Pclose};
        hsize_t chunk[2] = {0, 0};
        // H5Pget_chunk returns the rank of the chunks. It fails for a dataset that is not chunked,
        // and `chunk` then stays empty.
        if (H5Pget_chunk(properties.id, 2, chunk) == 2) contents.chunk = {chunk[0], chunk[1]};
    }
    const bool has_expected = std::find(contents.datasets.begin(), contents.datasets.end(),
                                        "expected") != contents.datasets.end();
    if (has_expected) {
        // `shape` is overwritten by each read, hence the comparison with the rows and columns
        // saved from counts.
        if (!read_dataset(file.id, "expected", H5T_NATIVE_DOUBLE, contents.expected, shape,
                          contents) ||
            shape != std::vector<hsize_t>{contents.rows, contents.columns}) {
            contents.error = "cannot read expected, or its shape is not that of counts";
            return contents;
        }
        contents.has_expected = true;
    }
    if (!read_dataset(file.id, "distances", H5T_NATIVE_INT64, contents.distances, shape,
                      contents)) {
        contents.error = "cannot read distances";
        return contents;
    }
    {
        handle dataset{H5Dopen2(file.id, "key_strings", H5P_DEFAULT), H5Dclose};
        handle type{H5Dget_type(dataset.id), H5Tclose};
        if (dataset.id < 0 || H5Tget_class(type.id) != H5T_STRING ||
            H5Tis_variable_str(type.id) != 0) {
            contents.error = "key_strings are not fixed-length strings";
            return contents;
        }
        const std::size_t length = H5Tget_size(type.id);
        handle space{H5Dget_space(dataset.id), H5Sclose};
        hsize_t count = 0;
        // The rank has to be tested first, because `count` has room for one dimension only.
        if (H5Sget_simple_extent_ndims(space.id) != 1 ||
            H5Sget_simple_extent_dims(space.id, &count, nullptr) < 0) {
            contents.error = "key_strings is not one-dimensional";
            return contents;
        }
        shape = {count};
        std::vector<char> letters(count * length);
        // Reading with the file's own type avoids any conversion: each key takes exactly `length`
        // bytes, and key i begins at i * length.
        if (H5Dread(dataset.id, type.id, H5S_ALL, H5S_ALL, H5P_DEFAULT, letters.data()) < 0) {
            contents.error = "cannot read key_strings";
            return contents;
        }
        std::string description;
        if (read_text_attribute(dataset.id, "description", description))
            contents.descriptions["key_strings"] = description;
        for (std::size_t i = 0; i < shape[0]; ++i) {
            std::string key(letters.data() + i * length, length);
            // Shorter keys are cut at their first zero byte, so with a length of 8, ACGT followed
            // by four zeros becomes ACGT. A key that fills all 8 bytes has no zero and is kept
            // whole.
            key.erase(std::find(key.begin(), key.end(), '\0'), key.end());
            contents.key_strings.push_back(key);
        }
    }
    contents.read = true;
    return contents;
}

}  // namespace keydist
