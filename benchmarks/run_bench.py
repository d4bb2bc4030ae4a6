#!/usr/bin/env python3
"""Runs every benchmark of a Release build and prints one table: each speed
and memory figure beside its target and whether it holds.

Usage: run_bench.py BUILD_DIR"""

import json
import os
import shutil
import statistics
import subprocess
import sys

REPETITIONS = 5
DOWNLOAD_RUNS = 3
DOWNLOAD_RECORDS = 500
WINDOW_STARTS = 7
WINDOW_ROUNDS = 3
WINDOW_ROWS = 10000
HISTORY_ROWS = 1000000


def gbench(build, name, repetitions=REPETITIONS, interleave=False, only=None):
    """Medians of a Google Benchmark program's benchmarks, by name. With
    interleave, the repetitions of its benchmarks alternate in random order,
    so a ratio between them sees the same machine; only is a regular
    expression for the benchmarks to run."""
    command = [
        os.path.join(build, "benchmarks", "telvo-bench-" + name),
        "--benchmark_format=json",
        "--benchmark_repetitions=%d" % repetitions,
        "--benchmark_report_aggregates_only=%s" % ("true" if repetitions > 1 else "false"),
    ]
    if interleave:
        command.append("--benchmark_enable_random_interleaving=true")
    if only:
        command.append("--benchmark_filter=" + only)
    print("running %s ..." % os.path.basename(command[0]), file=sys.stderr, flush=True)
    out = subprocess.run(command, check=True, stdout=subprocess.PIPE).stdout
    results = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("error_occurred"):
            raise RuntimeError("%s: %s" % (b["name"], b.get("error_message")))
        if repetitions > 1 and b.get("aggregate_name") != "median":
            continue
        # By its name and arguments, without the run's settings that
        # Google Benchmark adds ("iterations:1", "manual_time").
        parts = [part for part in b["run_name"].split("/")
                 if not part.startswith("iterations:") and part not in ("manual_time", "real_time")]
        results[parts[0]] = b
        results["/".join(parts)] = b
        results[b["run_name"]] = b
    return results


def ms(b):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    return b["real_time"] * scale


def cpu_ms(b):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    return b["cpu_time"] * scale


def start_downloads(build):
    program = os.path.join(build, "benchmarks", "telvo-bench-download")
    print("starting %d downloads of %d records at line pace ..." % (DOWNLOAD_RUNS, DOWNLOAD_RECORDS),
          file=sys.stderr, flush=True)
    return [
        subprocess.Popen([program, "--records", str(DOWNLOAD_RECORDS), "--seed", str(seed)],
                         stdout=subprocess.PIPE)
        for seed in range(1, DOWNLOAD_RUNS + 1)
    ]


def finish_downloads(processes):
    runs = []
    for p in processes:
        out, _ = p.communicate()
        if p.returncode != 0:
            raise RuntimeError("a download run failed")
        runs.append(json.loads(out))
    return runs


def window_starts(build, *options):
    print("running telvo-bench-window %s ..." % " ".join(options), file=sys.stderr, flush=True)
    out = subprocess.run([os.path.join(build, "benchmarks", "telvo-bench-window"), "--runs",
                          str(WINDOW_STARTS)] + list(options),
                         check=True, stdout=subprocess.PIPE).stdout
    return json.loads(out)


def page_rows(build, rows):
    """The History page over the million results of the run's history."""
    bench = gbench(build, "history-page", repetitions=1,
                   only="BM_HistoryPageAll|BM_HistoryGridScroll|BM_HistoryChartRepaint|"
                   "BM_HistoryCsvMillion|BM_CliCsvMillion")
    page = bench["BM_HistoryPageAll"]
    t = page["cold_ms"]
    row(rows, "History page \"All\", 1,000,000 results, cold", "%.0f" % t, "ms", "< 300 ms",
        t < 300, "menu command to painted window in a new window, offscreen; median of %d; "
        "processor %.0f ms" % (page["runs"], page["cold_cpu_ms"]))
    t = page["warm_ms"]
    row(rows, "  warm: Last 12 months, then All again", "%.0f" % t, "ms", "< 200 ms", t < 200,
        "the change back to All; median of %d; processor %.0f ms; to 12 months %.0f ms" %
        (page["runs"], page["warm_cpu_ms"], page["twelve_months_ms"]))
    added = page["page_added_MiB"]
    row(rows, "  peak memory the page adds", "%.0f" % added, "MiB", "<= 150 MB",
        added * 1024 * 1024 <= 150e6,
        "above the window's %.0f MiB; first show, single run" % page["window_MiB"])
    scroll = bench["BM_HistoryGridScroll"]
    t = scroll["p99_ms"]
    row(rows, "  History grid repaint while scrolling, p99", "%.1f" % t, "ms", "< 16 ms", t < 16,
        "%d repaints over 1,000,000 results, single run; median %.1f ms, slowest %.1f ms" %
        (scroll["repaints"], scroll["median_ms"], scroll["max_ms"]))
    for results, name in ((100000, "100,000"), (HISTORY_ROWS, "1,000,000")):
        chart = bench["BM_HistoryChartRepaint/%d" % results]
        t = max(chart["hover_p99_ms"], chart["resize_p99_ms"])
        row(rows, "  trend chart repaint, %s results, p99" % name, "%.1f" % t, "ms", "< 16 ms",
            t < 16, "hover p99 %.1f (median %.1f), resize p99 %.1f (median %.1f) ms; %d results, "
            "%d points drawn; single run" %
            (chart["hover_p99_ms"], chart["hover_median_ms"], chart["resize_p99_ms"],
             chart["resize_median_ms"], chart["results"], chart["drawn_points"]))
    csv = bench["BM_HistoryCsvMillion"]
    t = ms(csv)
    row(rows, "CSV export, 1,000,000 results", "%.0f" % t, "ms", "< 3000 ms", t < 3000,
        "streamed from the database, %.0f MiB; processor %.0f ms; single run" %
        (csv["MiB"], csv["cpu_ms"]))
    row(rows, "  peak memory of that export", "%.0f" % csv["peak_added_MiB"], "MiB", "<= 100 MB",
        csv["peak_added_MiB"] * 1024 * 1024 <= 100e6, "added to the shown page's; single run")
    cli = bench["BM_CliCsvMillion"]
    row(rows, "  the same from telvo --export-csv, peak memory", "%.0f" % cli["peak_MiB"], "MiB",
        "<= 100 MB", cli["peak_MiB"] * 1024 * 1024 <= 100e6,
        "the whole process, /usr/bin/time; %.0f ms; single run" % ms(cli))
    chooser = gbench(build, "history-page",
                     only="BM_HistoryPersonChooser")["BM_HistoryPersonChooser"]
    t = chooser["max_ms"]
    row(rows, "History page, person chosen, 1,000,000 results", "%.0f" % t, "ms", "< 200 ms",
        t < 200, "ten persons, each chosen and then everyone, choice to painted window; slowest "
        "of %d, median %.0f ms; single run" % (chooser["switches"], chooser["median_ms"]))
    select = gbench(build, "history-page", repetitions=1,
                    only="BM_HistorySelectAllAssign")["BM_HistorySelectAllAssign"]
    t = select["select_all_ms"]
    row(rows, "Ctrl+A over 1,000,000 results", "%.1f" % t, "ms", "< 100 ms", t < 100,
        "key to painted window, one row chosen before; median of %d, slowest %.1f ms" %
        (select["select_runs"], select["select_all_max_ms"]))
    t = select["assign_all_ms"]
    row(rows, "  assigning all of them to a person", "%.0f" % t, "ms", "< 2000 ms", t < 2000,
        "the command to the painted page, ten persons, each run to another; median of %d, "
        "slowest %.0f ms" % (select["assign_runs"], select["assign_all_max_ms"]))
    t = select["undo_all_ms"]
    row(rows, "  taking that assignment back", "%.0f" % t, "ms", "< 2000 ms", t < 2000,
        "the undo command to the painted page; median of %d, slowest %.0f ms" %
        (select["assign_runs"], select["undo_all_max_ms"]))
    shutil.rmtree(os.path.join(build, "benchmarks", "history-%d-persons-10" % HISTORY_ROWS),
                  ignore_errors=True)
    pdf = gbench(build, "history-page", only="BM_HistoryPdfRealChart")["BM_HistoryPdfRealChart"]
    t = ms(pdf)
    row(rows, "PDF report, 1,000 results, the page's chart", "%.0f" % t, "ms", "< 1500 ms",
        t < 1500, "read from the history, the real chart painted; processor %.0f ms" % cpu_ms(pdf))


def with_arg(results, name, arg):
    """The benchmark `name` run with the argument `arg`."""
    prefix = "%s/%d/" % (name, arg)
    return next(b for key, b in results.items() if key.startswith(prefix))


def jobs_rows(build, rows):
    """The window's longest frozen moment during each long command."""
    bench = gbench(build, "jobs", repetitions=1)
    for name, what in (("BM_JobBackup", "backup of 1,000,000 results"),
                       ("BM_JobCsv", "CSV export of 1,000,000"),
                       ("BM_JobFhir", "FHIR export of one person's 100,000"),
                       ("BM_JobImport", "import of 100,000 into 900,000"),
                       ("BM_JobAssignAll", "assigning all 1,000,000"),
                       ("BM_JobPdf", "PDF of one person's 100,000")):
        job = bench[name]
        t = job["gap_ms"]
        row(rows, "window's longest event-loop gap, %s" % what, "%.0f" % t, "ms", "< 100 ms",
            t < 100, "the command from the window to its end, %.0f ms; single run" %
            job["wall_ms"])
    pdf = bench["BM_JobPdf"]
    t = pdf["wall_ms"]
    row(rows, "PDF report of 100,000 results, complete", "%.0f" % t, "ms", "< 60000 ms",
        t < 60000, "%d results of one person, through the page's command, with its progress; "
        "single run" % pdf["results"])


def row(rows, figure, value, unit, target, holds, note=""):
    rows.append((figure, "%s %s" % (value, unit), target, "yes" if holds else "NO", note))


def main():
    build = os.path.abspath(sys.argv[1])
    rows = []
    for fixture in ("history-%d", "history-%d-persons-10"):
        shutil.rmtree(os.path.join(build, "benchmarks", fixture % HISTORY_ROWS),
                      ignore_errors=True)
    # The downloads spend their time waiting for the line, so they run while
    # the rest is measured; they use next to no processor time.
    downloads = start_downloads(build)

    link = gbench(build, "link")["BM_FrameParseLog"]
    t = ms(link)
    row(rows, "10,000 blocks framed, logged, parsed", "%.0f" % t, "ms", "< 1000 ms", t < 1000,
        "%d blocks, one core" % link["blocks"])

    store = gbench(build, "store")
    write = store["BM_BatchWrite"]
    t = ms(write)
    row(rows, "batch write, 10,000 imported rows", "%.0f" % t, "ms", "< 200 ms", t < 200,
        "one transaction; whole import %.0f ms" % write["import_ms"])
    load = store["BM_LoadStoredRows"]
    t = ms(load)
    row(rows, "load 100,000 stored rows", "%.0f" % t, "ms", "< 1000 ms", t < 1000)
    row(rows, "  memory of the loaded rows", "%.1f" % load["heap_MiB"], "MiB", "< 100 MB",
        load["heap_MiB"] * 1024 * 1024 < 100e6, "heap held by the result set")

    window = window_starts(build, "--rows", str(WINDOW_ROWS))
    t = window["shown_median_ms"]
    row(rows, "window shown, 10,000 rows listed", "%.0f" % t, "ms", "< 400 ms", t < 400,
        "median of %d starts, offscreen; caption set at %.0f ms" %
        (window["runs"], window["announced_median_ms"]))
    # The empty and the full history's starts in turns, so that both meet
    # the machine as it is: a start's time drifts by a fifth from one
    # minute to the next on this virtual machine. The history of a million
    # results is written by the first full start, once for the run, and
    # read by every program after.
    empties, fulls = [], []
    for _ in range(WINDOW_ROUNDS):
        empties.append(window_starts(build, "--rows", "0"))
        fulls.append(window_starts(build, "--rows", "0", "--history", str(HISTORY_ROWS)))
    empty = {key: statistics.median(e[key] for e in empties)
             for key in ("shown_median_ms", "peak_median_MiB")}
    full = {key: statistics.median(f[key] for f in fulls)
            for key in ("shown_median_ms", "peak_median_MiB")}
    # The engines differ at the start in the key's derivation alone (the
    # start reads no history row): the former engine's start is this one
    # less the difference of the two opens.
    opens = gbench(build, "backup", only="BM_OpenDatabase")
    current, former, full_kdf = (ms(opens["BM_OpenDatabase/%d" % i]) for i in range(3))
    shown = empty["shown_median_ms"]
    before = shown - (current - former)
    row(rows, "window shown, empty history", "%.0f" % shown, "ms", "<= 1.2 x former engine",
        shown <= 1.2 * before,
        "%.2f x the former engine's start (%.0f ms); median of %d rounds of %d starts; peak "
        "memory %.0f MiB" % (shown / before, before, WINDOW_ROUNDS, WINDOW_STARTS,
                             empty["peak_median_MiB"]))
    row(rows, "  database opened, its key derived", "%.1f" % current, "ms", "reference", True,
        "at each start and command; the former engine's %.1f ms, a backup's 256,000 "
        "iterations %.1f ms" % (former, full_kdf))
    ratio = full["shown_median_ms"] / empty["shown_median_ms"]
    row(rows, "window shown, 1,000,000 history rows", "%.0f" % full["shown_median_ms"], "ms",
        "<= 1.2 x empty", ratio <= 1.2,
        "%.2f x the empty history's; rounds in turn with the empty one's" % ratio)
    added = full["peak_median_MiB"] - empty["peak_median_MiB"]
    row(rows, "  peak memory above the empty history's", "%.0f" % added, "MiB", "<= 30 MB",
        added * 1024 * 1024 <= 30e6, "%.0f MiB against %.0f MiB" %
        (full["peak_median_MiB"], empty["peak_median_MiB"]))

    grid = gbench(build, "grid", repetitions=1)["BM_GridRepaint"]
    t = grid["max_ms"]
    row(rows, "grid repaint, 100,000 rows, slowest", "%.1f" % t, "ms", "< 16 ms", t < 16,
        "%d page scrolls; median %.1f ms, p99 %.1f ms" %
        (grid["repaints"], grid["median_ms"], grid["p99_ms"]))

    history = gbench(build, "history", repetitions=1)
    t = ms(history["BM_HistoryBatchNew"])
    row(rows, "history batch, 10,000 new into 1,000,000", "%.0f" % t, "ms", "< 500 ms", t < 500,
        "the list of 10,000 it replaces deleted in the same transaction; single run")
    t = ms(history["BM_HistoryBatchKnown"])
    row(rows, "history batch, the same 10,000 again", "%.0f" % t, "ms", "< 300 ms", t < 300,
        "all already in the history; single run")
    b = history["BM_HistoryBytesPerRow"]["bytes_per_row"]
    row(rows, "history file growth per row", "%.0f" % b, "bytes", "<= 200 bytes", b <= 200,
        "100,000 rows, after VACUUM")
    page_rows(build, rows)
    jobs_rows(build, rows)

    people = gbench(build, "people", repetitions=1)
    assign = people["BM_AssignSelected"]
    t = ms(assign)
    row(rows, "assign 100,000 selected results to a person", "%.0f" % t, "ms", "< 500 ms",
        t < 500, "of 1,000,000, ten persons; undo %.0f ms; single run of 3 iterations" %
        assign["undo_ms"])
    assign = people["BM_AssignAll"]
    t = ms(assign)
    row(rows, "assign all 1,000,000 results to a person", "%.0f" % t, "ms", "< 2000 ms", t < 2000,
        "as the job does it: chosen, assigned, days current; ten persons mixed row by row; "
        "undo %.0f ms (slowest %.0f); single run of 3 iterations" %
        (assign["undo_ms"], assign["undo_max_ms"]))

    chart = gbench(build, "chart")
    t = ms(chart["BM_ChartBuildAndPaint"])
    row(rows, "trend chart, 100,000 results, built and painted", "%.0f" % t, "ms", "< 200 ms",
        t < 200, "%d points drawn after decimation" % chart["BM_ChartBuildAndPaint"]["drawn_points"])
    repaint = chart["BM_ChartRepaint"]
    t = repaint["p99_ms"]
    row(rows, "  trend chart repaint, p99", "%.1f" % t, "ms", "< 16 ms", t < 16,
        "%d repaints; median %.1f ms" % (repaint["repaints"], repaint["median_ms"]))
    t = ms(chart["BM_Statistics"])
    row(rows, "statistics of 1,000,000 history rows", "%.0f" % t, "ms", "< 100 ms", t < 100,
        "one pass, median by selection")

    export = gbench(build, "export", interleave=True)
    engine = ms(export["BM_ExportToExcel"])
    python = ms(export["BM_ExportOpenpyxl"])
    row(rows, "export 10,000 rows", "%.0f" % engine, "ms", "< 1000 ms", engine < 1000,
        "the Export Excel command, %d rows" % export["BM_ExportToExcel"]["rows"])
    ratio = python / engine
    row(rows, "  openpyxl time / export time", "%.1f" % ratio, "x", ">= 5 x", ratio >= 5,
        "openpyxl %.0f ms, same cells, same run" % python)

    report = gbench(build, "report", interleave=True, only="BM_ReportPdf/|BM_Csv")
    t = ms(report["BM_ReportPdf"])
    row(rows, "PDF report, 1,000 results", "%.0f" % t, "ms", "< 1500 ms", t < 1500,
        "A4, about 25 pages, chart included")
    # In a process of its own, so the peak is the report's.
    long_report = gbench(build, "report", repetitions=1, only="BM_ReportPdfLong")["BM_ReportPdfLong"]
    t = ms(long_report)
    row(rows, "PDF report, 100,000 results", "%.0f" % t, "ms", "< 60000 ms", t < 60000,
        "read from the history, every result on %d pages, file %.0f MiB; processor %.0f ms; "
        "single run" % (long_report["pages"], long_report["file_MiB"], cpu_ms(long_report)))
    peak = long_report["peak_MiB"]
    row(rows, "  peak memory of that report", "%.0f" % peak, "MiB", "< 300 MB",
        peak * 1024 * 1024 < 300e6, "the process's, %.0f MiB before it began; single run" %
        long_report["start_MiB"])
    csv_ms = ms(report["BM_Csv"])
    row(rows, "CSV export, 100,000 results", "%.0f" % csv_ms, "ms", "< 300 ms", csv_ms < 300,
        "a temporary file, on disk, then renamed")
    # The ratio compares processor time: on a shared machine the waits for a
    # processor swamp both wall times alike.
    python = ms(report["BM_CsvPython"])
    python_cpu = report["BM_CsvPython"]["cpu_ms"]
    csv_cpu = cpu_ms(report["BM_Csv"])
    ratio = python_cpu / csv_cpu
    row(rows, "  Python csv / CSV export, processor", "%.1f" % ratio, "x", ">= 3 x", ratio >= 3,
        "Python's csv module %.0f ms (%.0f ms wall), export %.0f ms; same rows, same run" %
        (python_cpu, python, csv_cpu))

    # The progress a job shows beside the same work told none, interleaved
    # so both see the same machine; processor time, which waits for a core
    # on a shared machine do not swell.
    progress = gbench(build, "report", interleave=True,
                      only="BM_ProgressCsvMillion/|BM_ProgressPdfLong/")
    for name, figure in (("BM_ProgressCsvMillion", "  progress told, CSV of 1,000,000 results"),
                         ("BM_ProgressPdfLong", "  progress told, PDF of 100,000 results")):
        plain = cpu_ms(with_arg(progress, name, 0))
        told = with_arg(progress, name, 1)
        added = (cpu_ms(told) - plain) / plain * 100
        row(rows, figure, "%+.1f" % added, "%", "< 5 %", added < 5,
            "processor %.0f ms told, %.0f ms not; %.0f calls" % (cpu_ms(told), plain, told["calls"]))

    exchange = gbench(build, "exchange", only="BM_FhirExport|BM_CsvImport")
    t = ms(exchange["BM_FhirExport"])
    row(rows, "FHIR export, 100,000 results", "%.0f" % t, "ms", "< 2000 ms", t < 2000,
        "one person's Bundle, file %.0f MiB" % exchange["BM_FhirExport"]["file_MiB"])
    peak = exchange["BM_FhirExport"]["peak_MiB"]
    row(rows, "  peak memory of the FHIR export", "%.1f" % peak, "MiB", "< 200 MB", peak < 200)
    t = ms(exchange["BM_CsvImport"])
    row(rows, "CSV import, 100,000 rows, preview + store", "%.0f" % t, "ms", "< 3000 ms",
        t < 3000, "the program's own CSV into an empty history")
    million = gbench(build, "exchange", repetitions=1, only="BM_CsvPreviewMillion")
    peak = million["BM_CsvPreviewMillion"]["peak_MiB"]
    row(rows, "  CSV preview, 1,000,000 rows and a 10 MB line, peak memory", "%.1f" % peak,
        "MiB", "< 100 MB", peak < 100,
        "single run, %.0f ms" % ms(million["BM_CsvPreviewMillion"]))

    # Interleaved: each run told to a progress is compared with its plain one.
    backup = gbench(build, "backup", interleave=True,
                    only="BM_Backup|BM_Restore|BM_ConvertFormer")
    t = ms(backup["BM_Backup"])
    row(rows, "backup, 1,000,000 history results", "%.0f" % t, "ms", "< 5000 ms", t < 5000,
        "the database read and encrypted anew, %.0f MiB" % backup["BM_Backup"]["MiB"])
    told = ms(backup["BM_BackupWithProgress"])
    row(rows, "  the same told to a progress, as a job", "%.0f" % told, "ms", "< 5000 ms",
        told < 5000, "%.0f reports, %+.1f %% against the plain run" %
        (backup["BM_BackupWithProgress"]["reports"], 100.0 * (told / t - 1)))
    t = ms(backup["BM_Restore"])
    row(rows, "  restore of that backup", "%.0f" % t, "ms", "< 5000 ms", t < 5000,
        "checked, re-keyed, safety copy, renamed in place")
    told = ms(backup["BM_RestoreWithProgress"])
    row(rows, "  the same told to a progress, as a job", "%.0f" % told, "ms", "< 5000 ms",
        told < 5000, "%.0f reports, %+.1f %% against the plain run" %
        (backup["BM_RestoreWithProgress"]["reports"], 100.0 * (told / t - 1)))
    t = ms(backup["BM_ConvertFormer"])
    row(rows, "  conversion of that database from the former engine", "%.0f" % t, "ms",
        "< 10000 ms", t < 10000,
        "16 KiB pages, %.0f MiB: written anew beside it, checked, renamed, reopened" %
        backup["BM_ConvertFormer"]["MiB"])
    # Memory is the first recovery's in a process of its own.
    recover = gbench(build, "backup", repetitions=1, only="BM_RecoverLog")["BM_RecoverLog"]
    times = [ms(recover)] + [ms(gbench(build, "backup", repetitions=1,
                                       only="BM_RecoverLog")["BM_RecoverLog"])
                             for _ in range(REPETITIONS - 1)]
    t = statistics.median(times)
    row(rows, "recovery from a 10 MB transfer log", "%.0f" % t, "ms", "< 2000 ms", t < 2000,
        "%d results into a history that lacked them" % recover["results"])
    peak = recover["peak_added_MiB"]
    row(rows, "  peak memory the recovery adds", "%.0f" % peak, "MiB", "< 100 MB", peak < 100,
        "resident, the log mapped; single run")

    runs = finish_downloads(downloads)
    excess = statistics.median(r["excess_s"] for r in runs)
    wire = statistics.median(r["wire_s"] for r in runs)
    got = all(r["records"] == r["expected"] for r in runs)
    row(rows, "download 500 records, past wire time", "%.2f" % excess, "s", "<= 5.2 s",
        excess <= 5.2 and got,
        "wire %.1f s; %d runs; %s" % (wire, len(runs),
                                      "every record received" if got else "RECORDS MISSING"))

    print_table(rows)


def print_table(rows):
    head = ("figure", "measured", "target", "holds", "note")
    widths = [max(len(str(r[i])) for r in rows + [head]) for i in range(len(head))]
    line = "  ".join("-" * w for w in widths)
    print()
    print("  ".join(h.ljust(w) for h, w in zip(head, widths)))
    print(line)
    for r in rows:
        print("  ".join(str(c).ljust(w) for c, w in zip(r, widths)))
    held = sum(1 for r in rows if r[3] == "yes")
    print(line)
    print("%d of %d targets hold. Times are medians of %d runs unless noted." %
          (held, len(rows), REPETITIONS))


if __name__ == "__main__":
    main()
