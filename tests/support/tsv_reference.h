// The recurrences table's rows without a baseline, formatted literally from the table's cells:
// a reference for the fast writers of tsv_tables.h and record_tables.h.
#pragma once

#include <string>
#include <vector>

#include "counting/recurrence_counter.h"

namespace keydist {

// Every non-zero cell as "lead" "KEY\tDISTANCE\tCOUNT\n", by key (all keys when `rows` is null,
// else the listed ones), then distance.
std::string reference_recurrence_rows(const recurrence_table& table, const std::string& lead,
                                      const std::vector<key_index>* rows = nullptr);

}  // namespace keydist
