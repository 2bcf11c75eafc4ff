// The run summary as one JSON document (fields described by docs/summary.schema.json).
#pragma once

#include <string>

#include "report/report_sink.h"
#include "summary/run_summary.h"

namespace keydist {

// Version of the summary's layout, written as `format_version`; raised when a field changes
// meaning or goes away (new fields do not raise it).
constexpr int summary_format_version = 1;

// The summary as indented JSON text ending with a line feed. Bytes of names and file names that
// are not UTF-8 become U+FFFD, so the document is always valid JSON.
std::string summary_json_text(const run_summary& summary);

// Writes summary_json_text to `sink`.
void write_summary_json(report_sink& sink, const run_summary& summary);

}  // namespace keydist
