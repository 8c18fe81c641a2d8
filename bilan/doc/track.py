#!/usr/bin/env python3
"""How well the linear profile and the plain mean track the cells of a run, by leaving one out.

For every year and every cell with data, the cell is left out and its value is predicted from
the other cells of the year: by their plain mean, and by the linear profile fitted to them
(when they are at least 3 and span at least 100 m, as bilan requires).  Prints the root mean
square of the two errors over the cells where both predictions exist, and the mean error
(the bias) of each.

usage: track.py MASSBAL
"""
import math
import sys


def cells(path):
    with open(path) as f:
        lines = [l.rstrip("\r\n") for l in f]
    years = lines[0].split()
    out = []
    for i in range(1, len(lines) - 2, 3):
        z = float(lines[i].split()[2])
        values = [float(v) for v in lines[i + 1].split()]
        codes = lines[i + 2].split()
        out.append((z, values, codes))
    return years, out


def fit(pairs):
    n = len(pairs)
    zm = sum(z for z, _ in pairs) / n
    bm = sum(b for _, b in pairs) / n
    szz = sum((z - zm) ** 2 for z, _ in pairs)
    szb = sum((z - zm) * (b - bm) for z, b in pairs)
    g = szb / szz
    return bm - g * zm, g


def main():
    years, cs = cells(sys.argv[1])
    se_mean = se_prof = e_mean = e_prof = 0.0
    n = 0
    for k in range(len(years)):
        pairs = [(z, v[k]) for z, v, c in cs if c[k] == "1"]
        for i, (z, b) in enumerate(pairs):
            rest = pairs[:i] + pairs[i + 1:]
            if len(rest) < 3:
                continue
            zs = [p[0] for p in rest]
            if max(zs) - min(zs) < 100:
                continue
            a, g = fit(rest)
            mean = sum(p[1] for p in rest) / len(rest)
            se_mean += (mean - b) ** 2
            se_prof += (a + g * z - b) ** 2
            e_mean += mean - b
            e_prof += a + g * z - b
            n += 1
    print(f"{n} cells left out; rms error: plain mean {math.sqrt(se_mean / n):.3f}, "
          f"linear profile {math.sqrt(se_prof / n):.3f}; mean error: plain mean "
          f"{e_mean / n:+.3f}, linear profile {e_prof / n:+.3f}")


main()
