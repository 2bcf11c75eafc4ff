/*
 * Writes the periods of a run as one member of the page's JSON object, directly into the string
 * that page_data is building. The scopes go out as nested arrays in the order they are stored,
 * followed by the power spectrum of the first scope. The text starts with a comma, so another
 * member must already stand before it.
 */
#include "report/html_periods.h"

#include <cstdio>

namespace keydist {

namespace {

// The value must be finite, because %f would print nan or inf, which JSON has no form for.
void append_number(std::string& out, double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    out += text;
}

// These numbers are part of the page's data format, so an existing kind must keep its number. The
// switch has no default, which lets a compiler warn when a new kind is not handled.
int kind_number(period_kind kind) {
    switch (kind) {
        case period_kind::fundamental:
            return 0;
        case period_kind::harmonic:
            return 1;
        case period_kind::higher_order:
            return 2;
    }
    return 0;
}

}  // namespace

void append_periods_json(std::string& out, const table_periods& periods) {
    out += ",\"periods\":{\"with_baseline\":";
    out += periods.with_baseline ? "1" : "0";
    out += ",\"spectra\":" + std::to_string(periods.spectra);
    out += ",\"min_recurrences\":" + std::to_string(periods.min_recurrences);
    out += ",\"scopes\":[";
    bool first_scope = true;
    for (const scope_periods& scope : periods.scopes) {
        if (!first_scope) out += ',';
        first_scope = false;
        out += '[' + std::to_string(scope.key) + ",[";
        bool first_period = true;
        for (const called_period& period : scope.periods) {
            if (!first_period) out += ',';
            first_period = false;
            out += '[' + std::to_string(period.period) + ',' +
                   std::to_string(kind_number(period.kind)) + ',' + std::to_string(period.family) +
                   ',';
            append_number(out, period.strength, 4);
            out += ',';
            append_number(out, period.score, 2);
            out += ',' + std::to_string(period.recurrences) + ']';
        }
        // Closes the list of periods and then the scope's own array; a scope without periods
        // becomes [key,[]].
        out += "]]";
    }
    out += "],\"power\":[";
    // The conditional yields a temporary vector, a copy when there is a scope, and binding it to
    // the const reference keeps it alive until the function returns. Without scopes the array is
    // written empty.
    const std::vector<float>& power =
        periods.scopes.empty() ? std::vector<float>{} : periods.scopes.front().power;
    for (std::size_t i = 0; i < power.size(); ++i) {
        if (i > 0) out += ',';
        append_number(out, power[i], 3);
    }
    out += "]}";
}

}  // namespace keydist
