// Standard input, output and error that were closed when the program started.
//
// A program started with a standard descriptor closed (`prog <&-`) would hand that number to
// the next file it opens: a genome read as "standard input" would then be a temporary output
// file, and messages meant for standard error would land in a report. Front ends call this
// first and refuse what needs a missing stream.
#pragma once

namespace keydist {

struct closed_standard_streams {
    bool input = false;
    bool output = false;
    bool error = false;
};

// Finds which of descriptors 0, 1 and 2 are closed and opens /dev/null on each of them, so that
// no file opened later takes their number (reading gives nothing, writing goes nowhere).
closed_standard_streams occupy_closed_standard_streams();

}  // namespace keydist
