#!/usr/bin/env python3
"""Differential fuzzer: writes random Java programs (gen.py), compiles each
with ecj at two source levels against the VM's class library, runs it
without the compiler and with every method forced through it on this
processor and on the forced ones, and compares output and exit status.
Every compiler notice (a method left interpreted) is collected with its
reason. See README.md in this folder.
"""

import argparse
import collections
import concurrent.futures
import functools
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gen  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(HERE))

# ecj options per source level; the first is what the class library uses.
LEVELS = {
    "1.3": ["-source", "1.3", "-target", "1.1"],
    "1.5": ["-source", "1.5", "-target", "1.5"],
}

JIT_OPTIONS = "FORCEJIT;NO_SIGNON;SHOW_SILENT_EXCEPTIONS"

NOTICE = re.compile(r"error '(.*)' has occurred in : $")
NOTICE_METHOD = re.compile(r"^  '([^ ]+) ([^ ]+)': Interpreting method\.$")
OUT_OF_MEMORY = re.compile(r"^JIT out of memory compiling ([^ ]+) ")
# With ZUVIZAZ_CHECK set, a broken graph is printed (the rules it breaks on
# the lines after) before the compile gives up with a notice.
GRAPH_CHECK = re.compile(r"^=== graph check of .* after (.*) failed:$")


@functools.lru_cache(maxsize=None)
def forced_processors():
    """The tag=cpu list the build's tests force, from the root CMakeLists.txt."""
    text = open(os.path.join(ROOT, "CMakeLists.txt")).read()
    m = re.search(r"set\(ZZ_FORCED_PROCESSORS(.*?)\)", text, re.S)
    return re.findall(r'"(\w+)=([^"]+)"', m.group(1)) if m else []


def modes():
    """(label, cpu) of every run; cpu None runs without the compiler, "" on this processor."""
    out = [("interpreted", None), ("forcejit", "")]
    out += [("forcejit_" + tag, cpu) for tag, cpu in forced_processors()]
    return out


def find_ecj(build):
    cache = os.path.join(build, "CMakeCache.txt")
    if os.path.exists(cache):
        for line in open(cache):
            if line.startswith("ECJ:"):
                return line.split("=", 1)[1].strip()
    return shutil.which("ecj") or "ecj"


class Env:
    def __init__(self, build, timeout):
        self.build = os.path.abspath(build)
        self.launcher = os.path.join(self.build, "bin", "java")
        self.boot = os.path.join(self.build, "classes")
        self.ecj = find_ecj(self.build)
        self.timeout = timeout
        self.cpus = sorted(os.sched_getaffinity(0))
        self.servers = EcjServers(self.ecj)
        if not os.path.exists(self.launcher):
            sys.exit("no launcher at %s: build first" % self.launcher)


class EcjServers:
    """ecj kept running, one process per worker thread (EcjServer.java): a
    compile then costs no start-up of ecj's own virtual machine. Without
    the pieces for it (a java launcher on PATH, ecj's jar beside its
    script) every compile runs ecj afresh."""

    def __init__(self, ecj):
        self.local = threading.local()
        self.procs = []
        self.lock = threading.Lock()
        self.classpath = None
        self.dir = None
        java = shutil.which("java")
        jar = None
        try:
            m = re.search(r"JAVA_CLASSPATH=(\S+)", open(ecj).read())
            jar = m.group(1) if m else None
        except (OSError, UnicodeDecodeError):
            pass
        if not java or not jar or not os.path.exists(jar):
            return
        self.dir = tempfile.mkdtemp(prefix="zzecj")
        r = subprocess.run([ecj, "-proc:none", "-source", "1.8", "-target", "1.8", "-nowarn", "-cp", jar, "-d", self.dir,
                            os.path.join(HERE, "EcjServer.java")],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if r.returncode == 0:
            self.java = java
            self.classpath = self.dir + os.pathsep + jar

    def compile(self, args):
        """(ok, messages), or None when no server can run."""
        if self.classpath is None:
            return None
        p = getattr(self.local, "proc", None)
        if p is None or p.poll() is not None:
            p = subprocess.Popen([self.java, "-cp", self.classpath,
                                  "EcjServer"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 text=True, encoding="utf-8")
            self.local.proc = p
            with self.lock:
                self.procs.append(p)
        try:
            p.stdin.write("\t".join(args) + "\n")
            p.stdin.flush()
            head = p.stdout.readline().split()
            text = p.stdout.read(int(head[1]))
            return head[0] == "OK", text
        except (OSError, IndexError, ValueError):
            self.local.proc = None
            return None

    def close(self):
        for p in self.procs:
            try:
                p.stdin.close()
                p.wait(timeout=10)
            except (OSError, subprocess.TimeoutExpired):
                p.kill()
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)


def compile_program(env, text, level, d):
    """Writes Main.java into d and compiles it; returns ecj's complaint or None."""
    with open(os.path.join(d, "Main.java"), "w") as f:
        f.write(text)
    args = LEVELS[level] + ["-nowarn", "-bootclasspath", env.boot, "-d", d, os.path.join(d, "Main.java")]
    served = env.servers.compile(args) if env.servers else None
    if served is not None:
        ok, messages = served
        return None if ok and "ERROR" not in messages else (messages or "ecj failed")
    r = subprocess.run([env.ecj] + args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if r.returncode != 0 or "ERROR" in r.stdout:
        return r.stdout or "ecj exit %d" % r.returncode
    return None


class Run:
    __slots__ = ("out", "rc", "notices", "other", "timed_out")


def run_program(env, d, cpu, pin_index=0, strict=False, timeout=None):
    """Runs Main in d; cpu None: without the compiler. strict: every
    method compiles with strict floating point."""
    e = dict(os.environ)
    args = [env.launcher]
    e.pop("ZUVIZAZ_FORCE_CPU", None)
    if cpu is None:
        e["JAVA_COMPCMD"] = "NO_SIGNON"
        args.append("-Djava.compiler=NONE")
    else:
        e["JAVA_COMPCMD"] = JIT_OPTIONS + (";STRICT" if strict else "")
        # The compiler's graph checks between its stages, unless set otherwise.
        e.setdefault("ZUVIZAZ_CHECK", "1")
        if cpu:
            e["ZUVIZAZ_FORCE_CPU"] = cpu
    pin = None
    if cpu and cpu.endswith(",1"):
        # Code compiled for a one-processor machine leaves out LOCK prefixes,
        # so such a run stays on one CPU.
        pin = env.cpus[pin_index % len(env.cpus)]
    args += ["-cp", d, "Main"]
    r = Run()
    r.timed_out = False
    try:
        p = subprocess.run(args, env=e, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=timeout or env.timeout, cwd=d,
                           preexec_fn=(lambda: os.sched_setaffinity(0, {pin})) if pin is not None else None)
        r.out, r.rc, err = p.stdout.decode("latin-1"), p.returncode, p.stderr.decode("latin-1")
    except subprocess.TimeoutExpired as t:
        r.out = (t.stdout or b"").decode("latin-1")
        r.rc, err = "timeout", (t.stderr or b"").decode("latin-1")
        r.timed_out = True
    r.notices, r.other = parse_stderr(err)
    return r


def run_patiently(env, d, cpu, pin_index=0, strict=False):
    """A run that times out runs once more with three times the time: on a
    loaded machine a slow run is not yet a hang."""
    r = run_program(env, d, cpu, pin_index, strict)
    if r.timed_out:
        r = run_program(env, d, cpu, pin_index, strict, env.timeout * 3)
    return r


def parse_stderr(err):
    """[(method, reason)] of the compiler's notices, and any other lines."""
    notices, other = [], []
    reason = None
    stage = None
    for line in err.split("\n"):
        m = GRAPH_CHECK.match(line)
        if m:
            stage = m.group(1)
            continue
        m = NOTICE.search(line)
        if m:
            reason = m.group(1) + (" (after %s)" % stage if stage else "")
            stage = None
            continue
        if stage is not None:
            continue  # a rule the graph breaks
        m = NOTICE_METHOD.match(line)
        if m:
            notices.append(("%s %s" % (m.group(1), m.group(2)), reason or "?"))
            reason = None
            continue
        m = OUT_OF_MEMORY.match(line)
        if m:
            notices.append((m.group(1), "out of memory"))
            continue
        if line.startswith("Please report this problem") or not line.strip():
            continue
        other.append(line)
    return notices, other


def program_text(seed, level):
    return gen.render_program(gen.generate(seed, java5=(level != "1.3")))


def difference(base, r):
    """What differs between a run without the compiler and r, or None."""
    if r.timed_out:
        return "timeout"
    if r.rc != base.rc:
        return "exit %s (expected %s)" % (r.rc, base.rc)
    if r.out != base.out:
        return "output"
    return None


def check(env, text, level, want_modes=None, pin_index=0):
    """Compiles and runs one program in every mode (or those in want_modes
    besides the interpreted one). Returns a dict: error (compile or a bad
    interpreted run), runs {label: Run}, diffs {label: what}, nonstrict
    {label: what} (differences that STRICT takes away)."""
    d = tempfile.mkdtemp(prefix="zzfuzz")
    try:
        res = {"error": None, "runs": {}, "diffs": {}, "nonstrict": {}}
        err = compile_program(env, text, level, d)
        if err:
            res["error"] = "compile: " + err[:2000]
            return res
        base = run_patiently(env, d, None)
        res["runs"]["interpreted"] = base
        if base.timed_out or base.rc != 0 or base.other:
            res["error"] = "interpreted run: exit %s %s" % (base.rc, "\n".join(base.other[:5]))
            return res
        for label, cpu in modes()[1:]:
            if want_modes is not None and label not in want_modes:
                continue
            r = run_patiently(env, d, cpu, pin_index)
            res["runs"][label] = r
            what = difference(base, r)
            if what == "output" and difference(base, run_program(env, d, cpu, pin_index, strict=True)) is None:
                # A method that is not strictfp may keep a double's wider
                # exponent between operations (x87 registers), so a product
                # that overflows a double need not; with every method strict
                # the outputs agree. Counted, not a fault.
                res["nonstrict"][label] = what
            elif what:
                res["diffs"][label] = what
        return res
    finally:
        shutil.rmtree(d, ignore_errors=True)


def parse_seeds(text):
    """'A-B', 'N' or a comma list of those."""
    seeds = []
    for part in text.split(","):
        part = part.strip()
        if not part:
            continue
        if "-" in part[1:]:
            a, b = part.split("-", 1)
            seeds += range(int(a), int(b) + 1)
        else:
            seeds.append(int(part))
    return seeds


def read_seed_file(path):
    """Lines of ranges ('1-200'); '!N' drops seed N; '#' starts a comment."""
    keep, drop = [], set()
    for line in open(path):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        if line.startswith("!"):
            drop.update(parse_seeds(line[1:]))
        else:
            keep += parse_seeds(line)
    return [s for s in keep if s not in drop]


def job(env, seed, level, index):
    res = check(env, program_text(seed, level), level, pin_index=index)
    notices, noise = {}, {}
    for label, r in res["runs"].items():
        if label != "interpreted":
            notices[label] = [(m, why) for m, why in r.notices]
            if r.other:
                noise[label] = r.other[0][:200]
    return seed, level, res["error"], res["diffs"], notices, noise, res["nonstrict"]


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", required=True, help="build directory (holds bin/java and classes)")
    ap.add_argument("--seeds", help="seeds: A-B, N, or a comma list")
    ap.add_argument("--seed-file", help="file of seed ranges, '!N' drops one")
    ap.add_argument("--levels", default="1.3,1.5", help="ecj source levels (default 1.3,1.5)")
    ap.add_argument("--jobs", type=int, default=os.cpu_count(), help="programs run at once")
    ap.add_argument("--timeout", type=float, default=20, help="seconds per run (default 20)")
    ap.add_argument("--summary", help="also write the summary to this file")
    ap.add_argument("--minimise", nargs="?", const="all", choices=["all", "diffs", "reasons"],
                    help="cut differences and new fallback reasons (or only one kind) down and "
                         "write them to --findings")
    ap.add_argument("--max-diffs", type=int, default=3,
                    help="programs minimised per kind of difference and set of modes (default 3)")
    ap.add_argument("--findings", help="folder for minimised findings (NNN-name/ each)")
    ap.add_argument("--show", type=int, metavar="SEED", help="print the program for SEED (first level) and stop")
    a = ap.parse_args(argv)

    levels = [l.strip() for l in a.levels.split(",") if l.strip()]
    if a.show is not None:
        print(program_text(a.show, levels[0]), end="")
        return 0
    if not a.seeds and not a.seed_file:
        ap.error("give --seeds or --seed-file")
    seeds = (read_seed_file(a.seed_file) if a.seed_file else []) + (parse_seeds(a.seeds) if a.seeds else [])
    env = Env(a.build, a.timeout)
    try:
        return fuzz_seeds(env, a, seeds, levels)
    finally:
        env.servers.close()


def fuzz_seeds(env, a, seeds, levels):

    reasons = collections.Counter()        # (label, reason) -> methods
    reason_example = {}                    # reason -> (seed, level, label, method)
    diffs = []                             # (seed, level, label, what)
    errors = []
    stray = []                             # other lines on standard error: shown, not failed
    widened = []                           # output differences that STRICT takes away
    programs = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, a.jobs)) as pool:
        futs = [pool.submit(job, env, s, lvl, i) for i, (s, lvl) in
                enumerate((s, l) for s in seeds for l in levels)]
        for f in concurrent.futures.as_completed(futs):
            seed, level, error, dif, notices, noise, nonstrict = f.result()
            for label in sorted(nonstrict):
                widened.append((seed, level, label))
            for label, line in sorted(noise.items()):
                stray.append((seed, level, label, line))
            programs += 1
            if error:
                errors.append((seed, level, error))
                print("seed %d level %s: bad program: %s" % (seed, level, error.splitlines()[0]), flush=True)
                continue
            for label, what in sorted(dif.items()):
                diffs.append((seed, level, label, what))
                print("seed %d level %s: %s differs: %s" % (seed, level, label, what), flush=True)
            for label, ns in notices.items():
                for method, why in ns:
                    reasons[(label, why)] += 1
                    key = why
                    if key not in reason_example or (seed, level) < reason_example[key][:2]:
                        reason_example[key] = (seed, level, label, method)

    lines = ["programs %d (%d seeds x levels %s), differences %d, bad programs %d, fallbacks %d, "
             "non-strict floating-point differences %d"
             % (programs, len(seeds), ",".join(levels), len(diffs), len(errors), sum(reasons.values()),
                len(widened))]
    for (label, why), n in sorted(reasons.items(), key=lambda kv: (-kv[1], kv[0])):
        lines.append("  fell back %d\t%s: %s" % (n, label, why))
    for why, (seed, level, label, method) in sorted(reason_example.items()):
        lines.append("  reason '%s': first at seed %d level %s (%s) in %s" % (why, seed, level, label, method))
    for seed, level, label, what in sorted(diffs):
        lines.append("  difference: seed %d level %s %s: %s" % (seed, level, label, what))
    for seed, level, label in sorted(widened):
        lines.append("  not strict (agrees with STRICT): seed %d level %s %s" % (seed, level, label))
    for seed, level, label, line in sorted(stray):
        lines.append("  standard error: seed %d level %s %s: %s" % (seed, level, label, line))
    for seed, level, error in sorted(errors):
        lines.append("  bad program: seed %d level %s: %s" % (seed, level, error.splitlines()[0]))
    text = "\n".join(lines) + "\n"
    print(text, end="")
    if a.summary:
        with open(a.summary, "w") as f:
            f.write(text)

    if a.minimise:
        import minimise
        minimise.minimise_all(env, diffs if a.minimise != "reasons" else [],
                              reason_example if a.minimise != "diffs" else {},
                              a.findings, a.jobs, a.max_diffs)
    return 1 if diffs or errors else 0


if __name__ == "__main__":
    sys.exit(main())
