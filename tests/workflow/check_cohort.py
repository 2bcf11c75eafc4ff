"""Checks the outputs of the keydist workflow on a cohort.
Usage: check_cohort.py OUTDIR SCHEMA [--split-records] [--no-html] [--periods] [--documented]
                       SAMPLE...
(--documented: the distance matrix must be the one docs/cohorts.md quotes.)
Prints one line per check and, at the end, "test-workflow: N checks passed"; exits 1 on the
first failure."""
import bz2
import csv
import gzip
import json
import lzma
import os
import re
import subprocess
import sys

import jsonschema

outdir, schema_path = sys.argv[1], sys.argv[2]
split_records = "--split-records" in sys.argv[3:]
html = "--no-html" not in sys.argv[3:]
periods = "--periods" in sys.argv[3:]
documented = "--documented" in sys.argv[3:]
samples = sorted(argument for argument in sys.argv[3:] if not argument.startswith("--"))
passed = 0
literal = {}  # sample: the fates a literal scan of its genome finds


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


def check_multiqc(folder, label, flat):
    report = os.path.join(folder, "multiqc_report.html")
    check(os.path.isfile(report), f"{label}: MultiQC report written")
    with open(report) as file:
        html = file.read()
    check(html.count('<h2 id="keydist">') == 1, f"{label}: one keydist section in the report")
    data_folder = os.path.join(folder, "multiqc_data")
    with open(os.path.join(data_folder, "multiqc_data.json")) as file:
        data = json.load(file)
    plots = data["report_plot_data"]
    if flat:
        # Drawn as an image, which needs nothing from the web to show.
        plot = html[html.find('id="keydist_spectrum_plot"'):][:400]
        check('<img src="data:image/png;base64,' in plot and not plots,
              f"{label}: the spectrum is a flat image in the report")
    else:
        check(set(plots) == {"keydist_spectrum_plot"},
              f"{label}: the spectrum is the only plot, nothing else read ({sorted(plots)})")
    plot_files = sorted(name for name in os.listdir(data_folder) if name.endswith("_plot.txt"))
    check(plot_files == ["multiqc_keydist_spectrum_plot.txt"],
          f"{label}: the spectrum's data is the only plot data ({plot_files})")
    with open(os.path.join(data_folder, "multiqc_keydist_spectrum_plot.txt"), newline="") as file:
        series = sorted(row[0] for row in list(csv.reader(file, delimiter="\t"))[1:])
    check(series == samples, f"{label}: the spectrum has one line per genome ({series})")
    general = data["report_general_stats_data"]
    check(len(general) == 1 and sorted(general[0]) == samples,
          f"{label}: general statistics hold exactly the genomes")
    columns = 6 if periods else 5
    check(all(len(general[0][sample]) == columns - (periods and "keydist_top_period" not in
                                                    general[0][sample]) for sample in samples),
          f"{label}: {columns} keydist columns per genome (Top period where one was called)")
    table = os.path.join(data_folder, "multiqc_keydist_periods_table.txt")
    check(os.path.isfile(table) == periods and (not periods or 'id="keydist_periods"' in html),
          f"{label}: a periods table exactly when periods were called")


def check_periods_listed():
    """top_periods and the MultiQC Top period begin with the strongest fundamental."""
    rows = {row[0]: row for row in read_tsv("cohort.tsv")}
    header = rows.pop("sample")
    for sample in samples:
        with open(os.path.join(outdir, "genomes", sample, sample + ".summary.json")) as file:
            listed = json.load(file)["periods"]
        kinds = [period["kind"] for period in listed]
        rank = {"fundamental": 0, "higher_order": 1, "harmonic": 2}
        check(kinds == sorted(kinds, key=rank.get), f"{sample}: periods listed fundamentals first")
        top = dict(zip(header, rows[sample]))["top_periods"]
        expected = ",".join(str(period["period"]) for period in listed[:5]) or "none"
        check(top == expected, f"{sample}: cohort.tsv top_periods {top} in the summary's order")


def genome_text(path):
    """The genome file's text, decompressed by content as keydist-batch reads it."""
    with open(path, "rb") as file:
        data = file.read()
    if data[:2] == b"\x1f\x8b":
        return gzip.decompress(data)
    if data[:3] == b"BZh":
        return bz2.decompress(data)
    if data[:6] == b"\xfd7zXZ\x00":
        return lzma.decompress(data)
    if data[:4] == b"\x28\xb5\x2f\xfd":
        return subprocess.run(["zstd", "-dc"], input=data, capture_output=True, check=True).stdout
    return data


def fastq_records(lines):
    """The sequences of FASTQ records read literally: sequence lines up to the '+' line, then
    quality lines until they are as long as the sequence."""
    records = []
    at = 0
    while at < len(lines):
        if not lines[at].startswith("@"):
            at += 1
            continue
        at += 1
        sequence = ""
        while at < len(lines) and not lines[at].startswith("+"):
            sequence += lines[at]
            at += 1
        at += 1
        quality = 0
        while at < len(lines) and quality < len(sequence):
            quality += len(lines[at])
            at += 1
        records.append(sequence)
    return records


def genome_bases(path, split_records):
    """The genome's bases read literally: header lines skipped, A, C, G, T and N kept in either
    case, every other byte passed over; with records apart, an N between records. FASTQ reads
    are records."""
    lines = genome_text(path).decode("latin-1").replace("\r", "").split("\n")
    first = next((line for line in lines if line), "")
    if first.startswith("@"):
        records = fastq_records(lines)
    else:
        records = []
        for line in lines:
            if line.startswith(">"):
                records.append("")
            elif records:
                records[-1] += line
            else:
                records.append(line)
    bases = []
    for record in records:
        if split_records and bases:
            bases.append("N")
        bases.extend(c for c in record.upper() if c in "ACGTN")
    return "".join(bases)


def literal_fates(bases, k, max_distance):
    """Each N-free key-string position by where its key-string next begins in the same N-free
    stretch: within max_distance, further, or nowhere."""
    fates = {"positions": 0, "recurrences": 0, "beyond_window": 0, "never_recurring": 0}
    for stretch in bases.split("N"):
        next_start = {}
        for start in range(len(stretch) - k, -1, -1):
            key = stretch[start:start + k]
            later = next_start.get(key)
            fates["positions"] += 1
            if later is None:
                fates["never_recurring"] += 1
            elif later - start <= max_distance:
                fates["recurrences"] += 1
            else:
                fates["beyond_window"] += 1
            next_start[key] = start
    return fates


def genome_path(name):
    """The genome as the run named it, relative names from the workflow's folder."""
    if os.path.isabs(name):
        return name
    return os.path.join(os.path.dirname(os.path.abspath(outdir)), name)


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
        if summary["options"].get("pairs", "nearest") == "nearest":
            fates = literal_fates(
                genome_bases(genome_path(summary["input"]["name"]), summary["split_records"]),
                summary["key_length"], summary["max_distance"])
            counted = {name: summary[name] for name in fates}
            check(counted == fates,
                  f"{sample}: each position's fate as a literal scan of the genome finds it "
                  f"({counted} against {fates})")
            literal[sample] = fates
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
        if row[0] in literal:
            check({name: int(entry[name]) for name in literal[row[0]]} == literal[row[0]],
                  f"cohort.tsv: the literal scan's fates for {row[0]}")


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


def check_documented_matrix():
    """docs/cohorts.md quotes the matrix of this cohort at the default settings."""
    with open(os.path.join(os.path.dirname(schema_path), "cohorts.md")) as file:
        text = file.read()
    block = text[text.index("the matrix reads:"):].split("```")[1].strip().splitlines()
    with open(os.path.join(outdir, "distances.tsv")) as file:
        written = [line.split("\t") for line in file.read().strip().splitlines()]
    # The quoted genomes' rows and columns of the matrix as written (the folder may hold more).
    quoted = block[0].split("\t")[1:]
    columns = [written[0].index(sample) for sample in quoted]
    rows = {row[0]: row for row in written[1:]}
    part = ["\t".join(["sample"] + quoted)]
    part += ["\t".join([sample] + [rows[sample][c] for c in columns]) for sample in quoted]
    check(block == part, "docs/cohorts.md quotes the distance matrix as written")


check_multiqc(outdir, "workflow", flat=True)
rescan = os.path.join(outdir, "rescan")
if os.path.isdir(rescan):
    check_multiqc(rescan, "MultiQC over the whole output folder", flat=False)
if periods:
    check_periods_listed()
check_summaries()
check_cohort_table()
check_distances()
if documented:
    check_documented_matrix()
print(f"test-workflow: {passed} checks passed")
