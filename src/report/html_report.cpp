#include "report/html_report.h"

namespace keydist {

void write_html_report(report_sink& sink, const html_report_summary& summary,
                       const recurrence_table& table, const std::vector<std::uint64_t>& totals) {
    (void)summary;
    (void)table;
    (void)totals;
    report_sink_write(sink, "<!doctype html>\n<title>keydist</title>\n");
}

}  // namespace keydist
