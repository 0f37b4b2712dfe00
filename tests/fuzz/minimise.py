"""Cuts a fuzzer program down while it still shows what it showed.

The program is gen.py's node tree. Every block (classes, members, method
bodies, nested statements) is cut with delta debugging: halves, quarters,
... of its nodes are taken away while the program still compiles, still
runs right without the compiler, and still shows the same thing (the same
kind of difference in the same mode, or a method falling back for the same
reason). Then each compound statement is tried in place of its own
contents (an if or loop replaced by its body), and the whole repeats until
nothing more goes. Candidates of one step are tried in parallel.
"""

import concurrent.futures
import difflib
import os
import re

import fuzz
import gen


def blocks_of(nodes):
    """Every block of the tree, outermost first."""
    out, todo = [], [nodes]
    while todo:
        b = todo.pop(0)
        out.append(b)
        for n in b:
            todo.extend(n.blocks())
    return out


class Target:
    """What the program must keep showing."""

    def __init__(self, level, label, reason=None, kind=None):
        self.level, self.label, self.reason, self.kind = level, label, reason, kind
        self.seen = {}

    def shows(self, env, text):
        if text not in self.seen:
            self.seen[text] = self.run(env, text)
        return self.seen[text]

    def run(self, env, text):
        res = fuzz.check(env, text, self.level, want_modes={self.label})
        if res["error"]:
            return False
        if self.reason is not None:
            return any(reason_family(why) == reason_family(self.reason)
                       for _, why in res["runs"][self.label].notices)
        what = res["diffs"].get(self.label)
        return what is not None and what.split(" ")[0] == self.kind

    def describe(self):
        if self.reason is not None:
            return "fallback reason '%s' (%s)" % (self.reason, self.label)
        return "%s difference (%s)" % (self.kind, self.label)


def ddmin_block(env, prog, block, target, pool):
    """Takes away as much of one block as the target allows; True if anything went."""
    changed = False
    n = 2
    while len(block) >= 1:
        size = max(1, (len(block) + n - 1) // n)
        chunks = [(i, min(len(block), i + size)) for i in range(0, len(block), size)]
        cands = []
        for lo, hi in chunks:
            keep = block[:lo] + block[hi:]
            saved = block[:]
            block[:] = keep
            cands.append((lo, hi, gen.render_program(prog)))
            block[:] = saved
        results = list(pool.map(lambda c: target.shows(env, c[2]), cands))
        hit = next((c for c, ok in zip(cands, results) if ok), None)
        if hit:
            lo, hi, _ = hit
            del block[lo:hi]
            changed = True
            n = max(n - 1, 2)
            continue
        if size == 1:
            break
        n = min(len(block), n * 2)
    return changed


def hoist_pass(env, prog, target, pool):
    """Replaces compound statements by their contents where that still shows."""
    changed = False
    for block in blocks_of(prog):
        i = 0
        while i < len(block):
            node = block[i]
            inner = [c for b in node.blocks() for c in b]
            if not node.blocks() or not inner:
                i += 1
                continue
            saved = block[:]
            block[i:i + 1] = inner
            text = gen.render_program(prog)
            if pool.submit(target.shows, env, text).result():
                changed = True
                continue
            block[:] = saved
            i += 1
    return changed


def minimise(env, prog, target, jobs, log=None):
    """Cuts prog (a node tree, changed in place) down; returns its text."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        for _ in range(4):
            changed = False
            for block in blocks_of(prog):
                if not any(b is block for b in blocks_of(prog)):
                    continue  # taken away with its parent
                if ddmin_block(env, prog, block, target, pool):
                    changed = True
            if hoist_pass(env, prog, target, pool):
                changed = True
            if log:
                log("  %d lines" % len(gen.render(prog)))
            if not changed:
                break
    return gen.render_program(prog)


def slug(text):
    return re.sub(r"[^a-z0-9]+", "-", text.lower()).strip("-")[:40] or "finding"


def next_folder(findings, name):
    os.makedirs(findings, exist_ok=True)
    while True:
        nums = [int(m.group(1)) for f in os.listdir(findings) for m in [re.match(r"(\d+)-", f)] if m]
        path = os.path.join(findings, "%03d-%s" % (max(nums + [0]) + 1, name))
        try:
            os.makedirs(path)  # another minimiser may take the number first
            return path
        except FileExistsError:
            continue


def reason_family(why):
    """Reasons that differ only in a block number are one fault to minimise."""
    return re.sub(r"^(Verify user locks error)\(\w+\)$", r"\1", why)


def known_reasons(findings):
    """Fallback reasons that already have a finding folder."""
    out = set()
    if findings and os.path.isdir(findings):
        for f in os.listdir(findings):
            readme = os.path.join(findings, f, "README")
            if os.path.exists(readme):
                for line in open(readme, errors="replace"):
                    m = re.match(r"Fallback reason: '(.*)'$", line.rstrip("\n"))
                    if m:
                        out.add(reason_family(m.group(1)))
    return out


MIX = "static void mix(long v) { ck = ck * 1000003L + v; ck ^= ck >>> 29; }"
TRACED_MIX = "static void mix(long v) { System.out.println(\"mix \" + v); ck = ck * 1000003L + v; ck ^= ck >>> 29; }"


def traced(env, text, target):
    """The program printing every value it mixes, if it still shows: the
    first differing line then points at the statement."""
    if target.reason is None and MIX in text:
        t = text.replace(MIX, TRACED_MIX)
        if target.shows(env, t):
            return t
    return text


def write_finding(env, findings, text, target, seed):
    """A folder with Main.java and a README saying how to see it, in which modes."""
    text = traced(env, text, target)
    res = fuzz.check(env, text, target.level)
    base = res["runs"].get("interpreted")
    showing = []
    for label, r in res["runs"].items():
        if label == "interpreted":
            continue
        if target.reason is not None:
            methods = sorted({"%s: '%s'" % (m, why) for m, why in r.notices
                              if reason_family(why) == reason_family(target.reason)})
            if methods:
                showing.append("%s (in %s)" % (label, ", ".join(methods)))
        elif label in res["diffs"]:
            showing.append("%s: %s" % (label, res["diffs"][label]))
    name = slug(target.reason) if target.reason is not None else "diff-" + slug(target.kind)
    path = next_folder(findings, name)
    with open(os.path.join(path, "Main.java"), "w") as f:
        f.write(text)
    cpus = dict(fuzz.modes())
    lines = []
    if target.reason is not None:
        lines.append("Fallback reason: '%s'" % target.reason)
    else:
        lines.append("Difference: the %s of %s is not the interpreted run's"
                     % ({"output": "output", "exit": "exit status", "timeout": "run time (a timeout)"}.get(target.kind, target.kind), target.label))
    lines.append("Found by the fuzzer: seed %d, source level %s (tests/fuzz/fuzz.py --seeds %d --levels %s)."
                 % (seed, target.level, seed, target.level))
    lines.append("")
    lines.append("Shows in: " + ("; ".join(showing) if showing else "(no longer shows)"))
    lines.append("")
    lines.append("Commands (BUILD is the build directory):")
    lines.append("  ecj %s -nowarn -bootclasspath BUILD/classes -d . Main.java"
                 % " ".join(fuzz.LEVELS[target.level]))
    lines.append("  JAVA_COMPCMD=NO_SIGNON BUILD/bin/java -Djava.compiler=NONE -cp . Main")
    for label, cpu in fuzz.modes()[1:]:
        prefix = "ZUVIZAZ_FORCE_CPU=%s " % cpu if cpu else ""
        pin = "taskset -c 0 " if cpu and cpu.endswith(",1") else ""
        lines.append("  %sJAVA_COMPCMD='%s' %sBUILD/bin/java -cp . Main    # %s"
                     % (prefix, fuzz.JIT_OPTIONS, pin, label))
    if target.reason is None and base is not None:
        r = res["runs"].get(target.label)
        if r is not None:
            lines.append("")
            lines.append("Interpreted exit %s, %s exit %s; output difference:" % (base.rc, target.label, r.rc))
            diff = list(difflib.unified_diff(base.out.splitlines(), r.out.splitlines(),
                                             "interpreted", target.label, lineterm=""))
            lines += diff[:60]
            if r.other:
                lines.append("Standard error of %s:" % target.label)
                lines += r.other[:20]
    with open(os.path.join(path, "README"), "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def minimise_one(env, seed, target, findings, jobs, log=print):
    prog = gen.generate(seed, java5=(target.level != "1.3"))
    if not target.shows(env, gen.render_program(prog)):
        log("seed %d: %s does not show again; skipped" % (seed, target.describe()))
        return None
    log("seed %d level %s: minimising %s" % (seed, target.level, target.describe()))
    text = minimise(env, prog, target, jobs, log)
    path = write_finding(env, findings, text, target, seed)
    log("  -> %s" % path)
    return path


def minimise_all(env, diffs, reason_example, findings, jobs, max_diffs=3):
    """Up to max_diffs findings per kind and mode set of the differences,
    then one per fallback reason not yet filed."""
    if not findings:
        raise SystemExit("--minimise needs --findings DIR")
    by_program = {}
    for seed, level, label, what in diffs:
        by_program.setdefault((seed, level), []).append((label, what))
    done = {}
    # Hangs last: each try of one waits out the timeout.
    order = sorted(by_program.items(), key=lambda kv: (any(w == "timeout" for _, w in kv[1]), kv[0]))
    for (seed, level), items in order:
        labels = tuple(sorted(l for l, _ in items))
        label, what = sorted(items)[0]
        kind = what.split(" ")[0]
        key = (labels, kind)
        if done.get(key, 0) >= max_diffs:
            continue
        done[key] = done.get(key, 0) + 1
        minimise_one(env, seed, Target(level, label, kind=kind), findings, jobs)
    known = known_reasons(findings)
    for why, (seed, level, label, _method) in sorted(reason_example.items()):
        if reason_family(why) in known:
            continue
        known.add(reason_family(why))
        minimise_one(env, seed, Target(level, label, reason=why), findings, jobs)
