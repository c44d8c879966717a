#!/usr/bin/env python3
"""Reads the soak workers' logs and prints the soak's figures as bench lines.

    soak_figures.py WORKDIR KILLS VERIFIED REJECTED

Exit status 0 only when no call failed and no kept signature was rejected.
"""
import glob
import os
import sys


def read_logs(workdir):
    calls, handles = [], {}
    for path in sorted(glob.glob(os.path.join(workdir, "*.log"))):
        tag = os.path.basename(path)[:-4]
        samples = []
        with open(path, encoding="ascii", errors="replace") as log:
            for line in log:
                fields = line.split()
                if len(fields) == 5 and fields[0] == "op":
                    calls.append((int(fields[1]), int(fields[2]), tag, fields[3], int(fields[4])))
                elif len(fields) == 3 and fields[0] == "handles":
                    samples.append(int(fields[2]))
                elif fields and fields[0] == "load":
                    calls.append((0, 0, tag, "load", int(fields[2])))
        handles[tag] = samples
    return calls, handles


def interleavings(calls):
    """Calls that overlapped a call of another process."""
    ordered = sorted(calls)
    overlapped = set()
    running = []  # (end, index) of calls still open at the current start
    for index, (start, end, tag, _, _) in enumerate(ordered):
        running = [(e, i) for e, i in running if e > start]
        for _, other in running:
            if ordered[other][2] != tag:
                overlapped.add(other)
                overlapped.add(index)
        running.append((end, index))
    return len(overlapped)


def concurrency(calls):
    """Calls in flight on average over the soak."""
    spans = [(s, e) for s, e, _, _, _ in calls if s and e]
    if not spans:
        return 0.0
    wall = max(e for _, e in spans) - min(s for s, _ in spans)
    return sum(e - s for s, e in spans) / wall if wall else 0.0


def handle_growth(handles):
    """Largest gain of a worker that ran to the end, from its second sample
    (after the first calls have loaded what they keep) to its last."""
    growth = 0
    for samples in handles.values():
        if len(samples) >= 3:
            growth = max(growth, samples[-1] - samples[1])
    return growth


def main():
    workdir, kills, verified, rejected = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    calls, handles = read_logs(workdir)
    failed = [c for c in calls if c[4] != 0]
    for start, _, tag, name, result in failed:
        print(f"FAILED: {tag} {name} -> {result} at {start // 1000000}")
    print(f"bench soak_ops {len(calls) - len(failed)}")
    print(f"bench soak_failures {len(failed)}")
    print(f"bench soak_interleavings {interleavings(calls)}")
    print(f"bench soak_concurrency {concurrency(calls):.1f}")
    print(f"bench soak_handle_growth {handle_growth(handles)}")
    print(f"bench soak_handles_sampled {sum(1 for s in handles.values() for h in s if h > 0)}")
    print(f"bench soak_kills {kills}")
    print(f"bench soak_verified {verified}")
    print(f"bench soak_rejected {rejected}")
    # A handle count of 0 would mean the counting itself failed.
    sampled = all(h > 0 for s in handles.values() for h in s)
    if not sampled:
        print("FAILED: a worker counted no open handles")
    ok = not failed and rejected == 0 and verified > 0 and sampled
    print("SOAK PASSED" if ok else "SOAK FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
