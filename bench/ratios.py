"""Prints ours/reference time ratios from one Google Benchmark JSON result.

Benchmarks come in pairs named <pair>/ours and <pair>/reference (an argument may follow,
as in <pair>/ours/65536); a goal can be given with a label "goal<=X" on the ours entry.
"""
import json
import sys


def main(path):
    with open(path) as f:
        results = json.load(f)["benchmarks"]
    times = {}
    goals = {}
    for entry in results:
        if entry.get("run_type") == "aggregate":
            continue
        parts = entry["name"].split("/")
        if len(parts) < 2 or parts[1] not in ("ours", "reference"):
            continue
        key = "/".join([parts[0]] + parts[2:])
        times.setdefault(key, {})[parts[1]] = entry["real_time"]
        label = entry.get("label", "")
        if label.startswith("goal<="):
            goals[key] = float(label[len("goal<="):])
    for key in sorted(times):
        pair = times[key]
        if "ours" not in pair or "reference" not in pair:
            continue
        ratio = pair["ours"] / pair["reference"]
        line = f"{key}: ours/reference = {ratio:.3f}"
        if key in goals:
            verdict = "met" if ratio <= goals[key] else "MISSED"
            line += f" (goal <= {goals[key]:g}: {verdict})"
        print(line)


if __name__ == "__main__":
    main(sys.argv[1])
