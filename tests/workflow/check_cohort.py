"""Checks the outputs of the keydist workflow on a cohort.
Usage: check_cohort.py OUTDIR SCHEMA [--split-records] [--no-html] SAMPLE...
Prints one line per check and, at the end, "test-workflow: N checks passed"; exits 1 on the
first failure."""
import csv
import json
import os
import re
import sys

import jsonschema

outdir, schema_path = sys.argv[1], sys.argv[2]
split_records = "--split-records" in sys.argv[3:]
html = "--no-html" not in sys.argv[3:]
samples = sorted(argument for argument in sys.argv[3:] if not argument.startswith("--"))
passed = 0


def check(condition, what):
    global passed
    if not condition:
        print(f"test-workflow: FAILED: {what}", file=sys.stderr)
        sys.exit(1)
    passed += 1
    print(f"ok: {what}")


def read_tsv(name):
    with open(os.path.join(outdir, name), newline="") as file:
        return list(csv.reader(file, delimiter="\t"))


def check_multiqc(folder, label):
    report = os.path.join(folder, "multiqc_report.html")
    check(os.path.isfile(report), f"{label}: MultiQC report written")
    with open(report) as file:
        html = file.read()
    check(html.count('<h2 id="keydist">') == 1, f"{label}: one keydist section in the report")
    with open(os.path.join(folder, "multiqc_data", "multiqc_data.json")) as file:
        data = json.load(file)
    plots = data["report_plot_data"]
    check(set(plots) == {"keydist_spectrum_plot"},
          f"{label}: the spectrum is the only plot, nothing else read ({sorted(plots)})")
    series = sorted(line["name"] for line in plots["keydist_spectrum_plot"]["datasets"][0])
    check(series == samples, f"{label}: the spectrum has one line per genome ({series})")
    general = data["report_general_stats_data"]
    check(len(general) == 1 and sorted(general[0]) == samples,
          f"{label}: general statistics hold exactly the genomes")
    check(all(len(general[0][sample]) == 5 for sample in samples),
          f"{label}: five keydist columns per genome")


def check_summaries():
    with open(schema_path) as file:
        schema = json.load(file)
    closing = re.compile(r"keydist-batch: (\d+) bases read, (\d+) N, (\d+) records?, K = (\d+);")
    for sample in samples:
        with open(os.path.join(outdir, "genomes", sample, sample + ".summary.json")) as file:
            summary = json.load(file)
        jsonschema.validate(summary, schema)
        with open(os.path.join(outdir, "logs", sample + ".log")) as file:
            line = closing.search(file.read())
        check(line is not None and [int(x) for x in line.groups()] == [
            summary["bases"], summary["n_bases"], summary["records"], summary["key_length"]],
            f"{sample}: summary valid and agrees with the closing line of its log")
        check(summary["positions"] == summary["recurrences"] + summary["beyond_window"]
              + summary["never_recurring"], f"{sample}: positions add up")
        page = os.path.join(outdir, "genomes", sample, sample + ".html")
        check(summary["split_records"] == split_records and os.path.exists(page) == html,
              f"{sample}: the settings split_records and html were followed")


def check_cohort_table():
    rows = read_tsv("cohort.tsv")
    check(len(rows) == 1 + len(samples) and sorted(row[0] for row in rows[1:]) == samples,
          "cohort.tsv: one row per genome")
    header = rows[0]
    for row in rows[1:]:
        entry = dict(zip(header, row))
        check(int(entry["positions"]) == int(entry["recurrences"]) + int(entry["beyond_window"])
              + int(entry["never_recurring"]), f"cohort.tsv: positions add up for {row[0]}")


def check_distances():
    rows = read_tsv("distances.tsv")
    check(rows[0] == ["sample"] + samples and [row[0] for row in rows[1:]] == samples,
          "distances.tsv: one row and one column per genome")
    values = [[float(x) for x in row[1:]] for row in rows[1:]]
    n = len(samples)
    check(all(values[i][i] == 0 and values[i][j] == values[j][i] and 0 <= values[i][j] <= 1
              for i in range(n) for j in range(n)),
          "distances.tsv: symmetric, zero diagonal, within [0, 1]")
    check(all(values[i][j] > 0 for i in range(n) for j in range(n) if i != j),
          "distances.tsv: different genomes are apart")


check_multiqc(outdir, "workflow")
rescan = os.path.join(outdir, "rescan")
if os.path.isdir(rescan):
    check_multiqc(rescan, "MultiQC over the whole output folder")
check_summaries()
check_cohort_table()
check_distances()
print(f"test-workflow: {passed} checks passed")
