"""Prints ours/reference time ratios from one Google Benchmark JSON result.

With repetitions the medians are compared (bench/run interleaves the repetitions of all
benchmarks at random, so neither side of a pair always runs first or on a warmer machine).
Benchmarks come in pairs named <pair>/ours and <pair>/reference (an argument may follow,
as in <pair>/ours/65536); a goal can be given with a label "goal<=X" on the ours entry.
A benchmark named <pair>/paired times both sides itself, turn by turn, and gives the ratio in
its counter "ratio" (its goal on its own label).
"""
import json
import sys


def main(path):
    with open(path) as f:
        results = json.load(f)["benchmarks"]
    times = {}
    medians = {}
    goals = {}
    for entry in results:
        aggregate = entry.get("run_type") == "aggregate"
        if aggregate and entry.get("aggregate_name") != "median":
            continue
        parts = entry["run_name"].split("/") if "run_name" in entry else entry["name"].split("/")
        if len(parts) < 2 or parts[1] not in ("ours", "reference", "paired"):
            continue
        key = "/".join([parts[0]] + parts[2:])
        if parts[1] == "paired":
            (medians if aggregate else times).setdefault(key, {}).update(
                ours=entry["ratio"], reference=1.0)
        else:
            (medians if aggregate else times).setdefault(key, {})[parts[1]] = entry["real_time"]
        label = entry.get("label", "")
        if label.startswith("goal<="):
            goals[key] = float(label[len("goal<="):])
    for key, pair in medians.items():
        times[key] = pair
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
