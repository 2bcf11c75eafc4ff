// Capturing what a writer sends through a report_sink: the sink writes to a temporary file,
// whose bytes come back as a string once the sink has closed cleanly.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "report/report_sink.h"

namespace keydist {

template <typename Write>
std::string captured_output(const std::string& name, Write write) {
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return {};
    report_sink sink;
    report_sink_attach(sink, fileno(file), name);
    write(sink);
    EXPECT_TRUE(report_sink_close(sink)) << sink.error;
    std::string bytes;
    std::rewind(file);
    char buffer[1 << 16];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
    std::fclose(file);
    return bytes;
}

}  // namespace keydist
