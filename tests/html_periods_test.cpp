// The periods in the HTML report's data: every scope's periods and the power spectrum of all
// key-strings, in the layout page.js reads.
#include "report/html_periods.h"

#include <gtest/gtest.h>

#include <string>

namespace keydist {
namespace {

TEST(HtmlPeriods, DataHoldEveryScopeAndThePowerOfAllKeyStrings) {
    table_periods periods;
    periods.max_distance = 10;
    periods.spectra = 3;
    periods.min_recurrences = 1000;
    scope_periods all;
    called_period fundamental;
    fundamental.period = 3;
    fundamental.family = 3;
    fundamental.strength = 1.26864;
    fundamental.recurrences = 18313;
    called_period harmonic = fundamental;
    harmonic.period = 9;
    harmonic.kind = period_kind::harmonic;
    harmonic.strength = 1.5;
    harmonic.recurrences = 356;
    all.periods = {harmonic, fundamental};
    all.power = {0.5f, 12.25f, 1.0f, 0.125f};  // periods 10/5, 10/4, 10/3, 10/2
    scope_periods ctg;
    ctg.key = 30;
    called_period higher = fundamental;
    higher.period = 2052;
    higher.kind = period_kind::higher_order;
    higher.family = 171;
    higher.score = 7.5;
    ctg.periods = {higher};
    ctg.power = {9.0f};  // not in the page: only the power of all key-strings is
    periods.scopes = {all, ctg};

    std::string out = "{\"format\":1";
    append_periods_json(out, periods);
    out += '}';
    EXPECT_EQ(out,
              "{\"format\":1,\"periods\":{\"with_baseline\":0,\"spectra\":3,"
              "\"min_recurrences\":1000,\"scopes\":[[-1,[[9,1,3,1.5000,0.00,356],"
              "[3,0,3,1.2686,0.00,18313]]],[30,[[2052,2,171,1.2686,7.50,18313]]]],"
              "\"power\":[0.500,12.250,1.000,0.125]}}");
    EXPECT_NEAR(power_period(periods, 0), 2.0, 1e-12);
    EXPECT_NEAR(power_period(periods, 3), 5.0, 1e-12);
}

}  // namespace
}  // namespace keydist
