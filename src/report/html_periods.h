// The periods of a run as part of the HTML report's data (see page.js: "periods").
#pragma once

#include <string>

#include "periods/table_periods.h"

namespace keydist {

// Appends ,"periods":{...} to the JSON object being built in `out`: whether a baseline was used,
// the spectra examined and the recurrences a key-string needs to be examined, every scope's
// periods as [period, kind (0 fundamental, 1 harmonic, 2 higher_order), family,
// strength, score, recurrences], and the power spectrum of all key-strings at the periods
// D / k for k = D/2 down to 2.
void append_periods_json(std::string& out, const table_periods& periods);

}  // namespace keydist
