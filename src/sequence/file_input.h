// Reading a genome file's bytes, shared by the plain and the compressed path of the reader.
#pragma once

#include <cstddef>
#include <string>

namespace keydist {

// read(2) that retries on interruption. Returns bytes read, 0 at end of file, -1 on error
// (errno says why).
long read_some(int fd, unsigned char* buffer, std::size_t size);

// The message for a failed read of the genome file `name`.
std::string read_failure(const std::string& name, int error_number);

}  // namespace keydist
