"""Side-by-side benchmark: the whole procrustes process against ade4's procuste.randtest, vegan's
protest and SciPy's procrustes in a loop, each peer timed inside its own process after reading.

    /usr/bin/python3 bench/peers/compare.py [all|ours|peers] [options] [SHAPE ...]

SHAPE is n,p,N or a set: small (the everyday shapes), large (past 6552 rows), every (both).
  all     measure ours and the peers, print the table
  ours    measure ours, take the peers from --peers-file, print the table
  peers   measure the peers, merge them into --peers-file, print the table without ours
  table   measure nothing: the table of --peers-file, with ours from --ours FILE (a --save file)
Options: --binary PATH (build/procrustes), --workdir DIR (build/peers-data), --peers-file FILE
(bench/peers/peers-results.json), --cap S (120: a peer projected past S seconds runs fewer
permutations and is scaled), --repeats K (5, best of K), --data related,unrelated, --matrix (also
--matrix K = 20, 500 x 3, N = 999), --no-json (skip the --json runs), --save FILE (every
measurement as JSON), --ours FILE (for table).
"""

import ctypes
import datetime
import json
import os
import platform
import signal
import subprocess
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKOUT = os.path.dirname(os.path.dirname(HERE))
SETS = {
    "small": [(50, 2, 9999), (500, 3, 9999), (2000, 5, 999), (6000, 2, 999), (200, 20, 999),
              (10000, 3, 999)],
    "large": [(10000, 3, 999), (100000, 3, 999), (1000000, 3, 999), (20000, 300, 99)],
}
SETS["every"] = SETS["small"] + [s for s in SETS["large"] if s not in SETS["small"]]
PEERS = ("ade4", "vegan", "scipy")
MATRIX_SHAPE = (20, 500, 3, 999)  # K configurations of n x p, N
EXPONENT_FROM = 6552  # the exponent of time in n is fitted over the shapes with more rows


def load():
    with open("/proc/loadavg") as loadavg:
        return float(loadavg.read().split()[0])


def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as meminfo:
        memory_kib = int(meminfo.readline().split()[1])
    return {"host": platform.node(), "cpu": model, "cores": os.cpu_count(),
            "cores_usable": len(os.sched_getaffinity(0)), "memory_gib": round(memory_kib / 2**20, 1),
            "kernel": platform.release()}


# --- data -------------------------------------------------------------------------------------

def configuration_pair(n, p, kind, seed):
    """Reference uniform in [-10, 10]; the target a rotated, shrunk copy with noise (related) or
    drawn alone (unrelated). Six decimals, as the dialogue's files have them."""
    rng = np.random.default_rng([seed, n, p])
    x = rng.uniform(-10.0, 10.0, (n, p))
    if kind == "related":
        rotation, _ = np.linalg.qr(rng.standard_normal((p, p)))
        y = 0.5 * x @ rotation + rng.normal(0.0, 2.0, (n, p))
    else:
        y = rng.uniform(-10.0, 10.0, (n, p))
    return x, y


def write_configuration(path, values):
    if os.path.exists(path):
        return path
    partial = path + ".partial"
    np.savetxt(partial, values, fmt="%.6f")
    os.replace(partial, path)
    return path


def pair_files(workdir, n, p, kind):
    names = [os.path.join(workdir, f"{role}_{n}x{p}_{kind}.txt") for role in ("reference", "target")]
    if not all(os.path.exists(name) for name in names):
        x, y = configuration_pair(n, p, kind, seed=20)
        write_configuration(names[0], x)
        write_configuration(names[1], y)
    return names


def matrix_files(workdir, k, n, p):
    names = [os.path.join(workdir, f"matrix{i + 1:02d}_{n}x{p}.txt") for i in range(k)]
    rng = np.random.default_rng([21, k, n, p])
    base = rng.uniform(-10.0, 10.0, (n, p))
    for name in names:  # every file the base with noise of its own: related pairs throughout
        noise = rng.normal(0.0, 3.0, (n, p))
        write_configuration(name, base + noise)
    return names


# --- ours: the whole process ------------------------------------------------------------------

_libc = ctypes.CDLL(None, use_errno=True)
_libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p]
_libc.ptrace.restype = ctypes.c_long
PTRACE_TRACEME, PTRACE_CONT, PTRACE_SETOPTIONS = 0, 7, 0x4200
PTRACE_O_TRACEEXIT, PTRACE_EVENT_EXIT = 0x40, 6


def traced_run(argv, cpus, errors_path):
    """Wall time, exit status and the child's own peak resident memory (VmHWM read as it exits,
    the child traced so that it stops there: its rusage would also count the pages it held as a
    fork of this process before its exec). The two stops cost microseconds."""
    errors = os.open(errors_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    started = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        try:
            os.sched_setaffinity(0, cpus)
            null = os.open(os.devnull, os.O_RDWR)
            os.dup2(null, 0)
            os.dup2(null, 1)
            os.dup2(errors, 2)
            _libc.ptrace(PTRACE_TRACEME, 0, None, None)
            os.execv(argv[0], argv)
        finally:
            os._exit(127)
    os.close(errors)
    peak = None
    _, status = os.waitpid(pid, 0)  # stopped by its exec
    _libc.ptrace(PTRACE_SETOPTIONS, pid, None, ctypes.c_void_p(PTRACE_O_TRACEEXIT))
    _libc.ptrace(PTRACE_CONT, pid, None, None)
    while True:
        _, status = os.waitpid(pid, 0)
        if os.WIFEXITED(status) or os.WIFSIGNALED(status):
            return time.perf_counter() - started, os.waitstatus_to_exitcode(status), peak
        deliver = None
        if status >> 8 == (signal.SIGTRAP | (PTRACE_EVENT_EXIT << 8)):
            with open(f"/proc/{pid}/status") as proc_status:
                for line in proc_status:
                    if line.startswith("VmHWM:"):
                        peak = int(line.split()[1])
        elif os.WIFSTOPPED(status) and os.WSTOPSIG(status) != signal.SIGTRAP:
            deliver = ctypes.c_void_p(os.WSTOPSIG(status))
        _libc.ptrace(PTRACE_CONT, pid, None, deliver)


def run_once(argv, cpus):
    """Wall time of one run. The child takes the cores from this process, so that it is started
    by vfork (a fork of this process, numpy and all, would add its page tables to the time)."""
    own = os.sched_getaffinity(0)
    os.sched_setaffinity(0, cpus)
    try:
        started = time.perf_counter()
        subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        return time.perf_counter() - started
    finally:
        os.sched_setaffinity(0, own)


def measure_ours(argv, cpus, repeats, errors_path, long_run=20.0):
    """Best wall time of the whole process over the repeats (the traced run alone when it is
    long), its peak memory, the load around it; or why the program refused."""
    load_before = load()
    seconds, status, peak = traced_run(argv, cpus, errors_path)
    if status != 0:
        with open(errors_path) as errors:
            message = errors.read().strip().splitlines()
        return {"refused": status, "message": message[-1] if message else "",
                "load": [load_before, load()]}
    times = [seconds] if seconds > long_run else [run_once(argv, cpus) for _ in range(repeats)]
    return {"seconds": min(times), "runs": len(times), "peak_kib": peak,
            "load": [load_before, load()]}


def ours_for_shape(binary, files, permutations, outdir, repeats, with_json, matrix=False):
    results = os.path.join(outdir, "results.txt")
    base = [binary] + (["--matrix"] if matrix else []) + ["-N", str(permutations), "-o", results]
    every = set(os.sched_getaffinity(0))
    measured, errors_path = {}, os.path.join(outdir, "stderr.txt")
    for label, cpus in (("one", {min(every)} if 0 not in every else {0}), ("all", every)):
        measured[label] = measure_ours(base + files, cpus, repeats, errors_path)
        if "refused" in measured[label]:
            return measured
        if with_json:
            json_argv = base + ["--json", os.path.join(outdir, "results.json")] + files
            measured[label + "_json"] = measure_ours(json_argv, cpus, repeats, errors_path)
    return measured


# --- peers: in their own processes ------------------------------------------------------------

def scaled_time(measured, permutations):
    """The time of N shuffles from a run of N' < N: on the line through the run and the pilot of
    one shuffle (the call's fixed part, R's scaling and copying of the whole configuration, is no
    cost of a shuffle), or in proportion to the arrangements where there is no such line."""
    run, seconds = measured["permutations_run"], measured["seconds_run"]
    if run == permutations:
        return seconds, "none"
    one = measured.get("one_shuffle_seconds")
    if one is not None and run >= 2 and seconds > one:
        return seconds + (seconds - one) / (run - 1) * (permutations - run), "line"
    return seconds * (permutations + 1) / (run + 1), "proportional"


def measure_peer(peer, files, permutations, cap, repeats):
    if peer == "scipy":
        argv = [sys.executable, os.path.join(HERE, "peer_scipy.py")]
    else:
        argv = ["Rscript", os.path.join(HERE, "peer.R"), peer]
    argv += files + [str(permutations), str(cap), str(repeats)]
    load_before = load()
    done = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if done.returncode != 0:
        return {"failed": done.returncode, "message": done.stderr.strip()[-400:],
                "load": [load_before, load()]}
    measured = json.loads(done.stdout.strip().splitlines()[-1])
    measured["seconds"], measured["scaling"] = scaled_time(measured, permutations)
    measured["scaled"] = measured["permutations_run"] != permutations
    measured["load"] = [load_before, load()]
    measured["date"] = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    return measured


# --- the table --------------------------------------------------------------------------------

def shown_time(seconds):
    if seconds is None:
        return "–"
    if seconds < 1.0:
        return f"{seconds * 1e3:.3g} ms"
    return f"{seconds:.3g} s" if seconds < 100.0 else f"{seconds:.0f} s"


def shown_mib(kib):
    if kib is None:
        return "–"
    return f"{kib / 1024:.3g}" if kib < 100 * 1024 else f"{kib / 1024:.0f}"


def key(n, p, permutations, kind):
    return f"{n}x{p}/N={permutations}/{kind}"


def slope(points):
    """Least-squares slope of log time against log n."""
    if len({n for n, _ in points}) < 2:
        return None
    return float(np.polyfit(np.log([n for n, _ in points]), np.log([t for _, t in points]), 1)[0])


def refusal_of(measured):
    """The first run of ours the program refused, at one core or all, or None."""
    return next((measured[c] for c in ("one", "all") if measured and "refused" in measured.get(c, {})),
                None)


def table(shapes, kinds, ours, peers, matrix_run):
    lines = ["| n × p, N | data | ours 1 core / all | ade4 | vegan | SciPy | fastest peer ÷ ours "
             "(1 / all) | peak MiB: ours 1 / all, ade4, vegan, SciPy | --json adds (1 / all) | load: ours / peers |",
             "|---|---|---|---|---|---|---|---|---|---|"]
    notes, series = [], {}
    for n, p, permutations in shapes:
        for kind in kinds:
            k = key(n, p, permutations, kind)
            mine, theirs = ours.get(k), peers.get(k, {})
            cells, loads, peer_loads = [f"{n} × {p}, {permutations}", kind], [], []
            one = every = None
            refusal = refusal_of(mine)
            if mine is None:
                cells.append("not run")
            elif refusal:
                cells.append(f"refused ({refusal['refused']})")
                notes.append(f"{n} × {p}, {kind}: ours refused the shape: {refusal['message']}")
                loads += refusal["load"]
            else:
                one, every = mine["one"]["seconds"], mine["all"]["seconds"]
                cells.append(f"{shown_time(one)} / {shown_time(every)}")
                loads += mine["one"]["load"] + mine["all"]["load"]
                series.setdefault(("ours 1 core", p, permutations, kind), []).append((n, one))
                series.setdefault(("ours all cores", p, permutations, kind), []).append((n, every))
            fastest = None
            for peer in PEERS:
                got = theirs.get(peer)
                if got is None:
                    cells.append("not run")
                elif "failed" in got:
                    cells.append(f"failed ({got['failed']})")
                    notes.append(f"{n} × {p}, {kind}: {peer} failed: {got['message']}")
                else:
                    mark = "*" if got["scaled"] else ""
                    cells.append(shown_time(got["seconds"]) + mark)
                    if got["scaled"]:
                        how = got.get("scaling", "proportional")
                        notes.append(f"{n} × {p}, {kind}: {peer} ran N = {got['permutations_run']}"
                                     f" in {shown_time(got['seconds_run'])}, scaled to N = {permutations}"
                                     f" ({'on the line through N = 1' if how == 'line' else 'in proportion'};"
                                     f" its peak memory is that of the smaller run)")
                    peer_loads += got["load"]
                    fastest = got["seconds"] if fastest is None else min(fastest, got["seconds"])
                    series.setdefault((peer, p, permutations, kind), []).append((n, got["seconds"]))
            cells.append(f"{fastest / one:.2g} / {fastest / every:.2g}" if fastest and one else "–")
            memory = [shown_mib(mine["one"].get("peak_kib")) + " / " + shown_mib(mine["all"].get("peak_kib"))
                      if one else "–"]
            memory += [shown_mib(theirs[peer].get("peak_kib")) if peer in theirs else "–" for peer in PEERS]
            cells.append(", ".join(memory))
            if one and "all_json" in mine:
                added = [f"{100 * (mine[c + '_json']['seconds'] / mine[c]['seconds'] - 1):+.0f} %"
                         if "seconds" in mine[c + "_json"] else f"refused ({mine[c + '_json']['refused']})"
                         for c in ("one", "all")]
                cells.append(" / ".join(added))
            else:
                cells.append("–")
            cells.append(" / ".join(f"{min(l):.1f}–{max(l):.1f}" if l else "–" for l in (loads, peer_loads)))
            lines.append("| " + " | ".join(cells) + " |")
    if matrix_run:
        k, n, p, permutations = MATRIX_SHAPE
        refusal = refusal_of(matrix_run)
        if refusal:
            lines.append(f"\n--matrix, {k} files of {n} × {p}, N = {permutations}: refused "
                         f"({refusal['refused']}): {refusal['message']}")
        else:
            loads = matrix_run["one"]["load"] + matrix_run["all"]["load"]
            lines.append(f"\n--matrix, {k} files of {n} × {p}, N = {permutations} ({k * (k - 1) // 2}"
                         f" pairs): ours {shown_time(matrix_run['one']['seconds'])} on 1 core, "
                         f"{shown_time(matrix_run['all']['seconds'])} on all; peak "
                         f"{shown_mib(matrix_run['one']['peak_kib'])} / "
                         f"{shown_mib(matrix_run['all']['peak_kib'])} MiB; load "
                         f"{min(loads):.1f}–{max(loads):.1f}")
    exponents = []
    for (who, p, permutations, kind), points in sorted(series.items(), key=lambda item: str(item[0])):
        past = [(n, t) for n, t in points if n > EXPONENT_FROM]
        fitted = slope(past)
        if fitted is not None:
            ns = sorted(n for n, _ in past)
            exponents.append(f"- {who}, p = {p}, N = {permutations}, {kind}: time ∝ n^{fitted:.2f}"
                             f" (n = {', '.join(map(str, ns))})")
    if exponents:
        lines.append(f"\nExponent of time in n (log-log least squares over n > {EXPONENT_FROM}):")
        lines += exponents
    if notes:
        lines.append("\n* " + "\n* ".join(notes))
    return "\n".join(lines)


def save_peers(path, stored):
    partial = path + ".partial"
    with open(partial, "w") as stored_file:
        json.dump(stored, stored_file, indent=1, sort_keys=True)
        stored_file.write("\n")
    os.replace(partial, path)


# --- the command ------------------------------------------------------------------------------

def parse(argv):
    options = {"mode": "all", "binary": os.path.join(CHECKOUT, "build", "procrustes"),
               "workdir": os.path.join(CHECKOUT, "build", "peers-data"),
               "peers_file": os.path.join(HERE, "peers-results.json"), "cap": 120.0, "repeats": 5,
               "data": ["related", "unrelated"], "matrix": False, "json": True, "save": None,
               "ours": None,
               "shapes": []}
    values = {"--binary": "binary", "--workdir": "workdir", "--peers-file": "peers_file",
              "--cap": "cap", "--repeats": "repeats", "--data": "data", "--save": "save",
              "--ours": "ours"}
    i = 0
    while i < len(argv):
        arg = argv[i]
        if arg in ("-h", "--help"):
            print(__doc__)
            sys.exit(0)
        if arg in values:
            if i + 1 == len(argv):
                sys.exit(f"compare.py: {arg} needs a value")
            name, value = values[arg], argv[i + 1]
            options[name] = (float(value) if name == "cap" else int(value) if name == "repeats"
                             else value.split(",") if name == "data" else value)
            i += 2
            continue
        if arg == "--matrix":
            options["matrix"] = True
        elif arg == "--no-json":
            options["json"] = False
        elif arg in ("all", "ours", "peers", "table") and i == 0:
            options["mode"] = arg
        elif arg in SETS:
            options["shapes"] += SETS[arg]
        else:
            try:
                n, p, permutations = (int(v) for v in arg.split(","))
            except ValueError:
                sys.exit(f"compare.py: {arg!r} is neither n,p,N nor one of {', '.join(SETS)}")
            options["shapes"].append((n, p, permutations))
        i += 1
    for kind in options["data"]:
        if kind not in ("related", "unrelated"):
            sys.exit(f"compare.py: --data takes related and unrelated, not {kind!r}")
    if not options["shapes"] and not options["matrix"]:
        options["shapes"] = SETS["small"]
    return options


def main():
    options = parse(sys.argv[1:])
    os.makedirs(options["workdir"], exist_ok=True)
    outdir = os.path.join(options["workdir"], "out")
    os.makedirs(outdir, exist_ok=True)
    stamp = {"date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
             "machine": machine()}
    print(f"{stamp['date']}, {stamp['machine']['cpu']}, {stamp['machine']['cores_usable']} cores usable,"
          f" load {load():.1f}", flush=True)
    want_ours = options["mode"] in ("all", "ours")
    want_peers = options["mode"] in ("all", "peers")
    if want_ours and not os.access(options["binary"], os.X_OK):
        sys.exit(f"compare.py: no program at {options['binary']} (build it, or give --binary)")

    stored = {"measurements": {}}
    if os.path.exists(options["peers_file"]) and options["mode"] != "all":
        with open(options["peers_file"]) as stored_file:
            stored = json.load(stored_file)
    peers = {k: v["peers"] for k, v in stored["measurements"].items()}
    ours = {}
    if options["mode"] == "table":
        saved = {"ours": {}, "matrix": None}
        if options["ours"]:
            with open(options["ours"]) as saved_file:
                saved = json.load(saved_file)
        print()
        print(table(options["shapes"], options["data"], saved["ours"], peers,
                    saved["matrix"] if options["matrix"] else None))
        return
    for n, p, permutations in options["shapes"]:
        for kind in options["data"]:
            files = pair_files(options["workdir"], n, p, kind)
            k = key(n, p, permutations, kind)
            if want_ours:
                print(f"ours  {k} ...", end=" ", flush=True)
                ours[k] = ours_for_shape(options["binary"], files, permutations, outdir,
                                         options["repeats"], options["json"])
                refusal = refusal_of(ours[k])
                print(f"refused ({refusal['refused']}), skipped: {refusal['message']}" if refusal
                      else f"{shown_time(ours[k]['one']['seconds'])} / {shown_time(ours[k]['all']['seconds'])}",
                      flush=True)
            if want_peers:
                peers[k] = {}
                for peer in PEERS:
                    print(f"{peer:5} {k} ...", end=" ", flush=True)
                    got = measure_peer(peer, files, permutations, options["cap"], options["repeats"])
                    peers[k][peer] = got
                    print(f"failed ({got['failed']})" if "failed" in got else
                          f"{shown_time(got['seconds'])}{' (scaled)' if got['scaled'] else ''},"
                          f" P = {got['probability']:.4g}, load {got['load'][0]:.1f}", flush=True)
                stored["measurements"][k] = {"peers": peers[k], **stamp}
                if options["mode"] == "peers":  # after each pair, so a stopped run keeps its part
                    save_peers(options["peers_file"], stored)
    matrix_run = None
    if options["matrix"] and want_ours:
        k, n, p, permutations = MATRIX_SHAPE
        print(f"ours  --matrix {k} x {n}x{p}/N={permutations} ...", flush=True)
        matrix_run = ours_for_shape(options["binary"], matrix_files(options["workdir"], k, n, p),
                                    permutations, outdir, options["repeats"], False, matrix=True)
    if options["save"]:
        with open(options["save"], "w") as saved:
            json.dump({"ours": ours, "matrix": matrix_run, "peers": peers, **stamp}, saved, indent=1)
    print()
    print(table(options["shapes"], options["data"], ours, peers, matrix_run))


if __name__ == "__main__":
    main()
