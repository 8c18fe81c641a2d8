#!/bin/sh
# Maps the shipped example with carte and reads one year's grid back with `gdalinfo -stats`:
# the grid's size, corner, cell size and NODATA value must be those of the run's parameters,
# and the count, minimum, maximum and mean of its valid cells those of the year's values in
# cells.csv and in the .asc itself (worked out here with awk).
#
#   gdalinfo_test.sh CARTE EXAMPLE_DIR [FILE8B]
#
# The example folder holds input1.txt and the points file.  With FILE8B the run makes a fresh
# massbal in a copy of the folder; without it a massbal already beside the example is used.
# Exit status: 0 when everything matches, 1 on a mismatch or a failure (gdalinfo missing, no
# result file of the example to map, included).
set -u

carte=$1
example=$2
file8b=${3:-}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

command -v gdalinfo >/dev/null 2>&1 || fail "gdalinfo is not installed (scripts/setup.sh installs gdal-bin)"
[ -f "$example/input1.txt" ] || fail "no example at $example"

work=$(mktemp -d) || fail "cannot make a temporary folder"
trap 'rm -rf "$work"' EXIT
cp -R "$example"/. "$work"/ || fail "cannot copy $example"
if [ -n "$file8b" ]; then
  rm -f "$work/massbal" "$work/massbaln"
  (cd "$work" && "$file8b") || fail "file8b failed on the example"
fi
[ -f "$work/massbal" ] || fail "no file8b in the build and no massbal beside $example"

"$carte" --out "$work/maps" "$work/massbal" >"$work/carte.out" 2>&1 ||
  fail "carte failed: $(cat "$work/carte.out")"

# The year with the most cells holding a value (the earliest of equals).
year=$(awk -F, 'NR > 1 && $5 != "" { n[$4]++ }
  END {
    for (y in n) if (best == "" || n[y] > n[best] || (n[y] == n[best] && y + 0 < best + 0)) best = y
    print best
  }' "$work/maps/cells.csv")
[ -n "$year" ] || fail "no year of the example has a value"
asc="$work/maps/$year.asc"

# count min max mean of the year's values, from the table.
from_csv=$(awk -F, -v year="$year" 'NR > 1 && $4 == year && $5 != "" {
    v = $5 + 0
    if (n == 0 || v < lo) lo = v
    if (n == 0 || v > hi) hi = v
    s += v; n++
  }
  END { printf "%d %.10g %.10g %.10g\n", n, lo, hi, s / n }' "$work/maps/cells.csv")

# The same from the grid, with its header: ncols nrows xll yll cellsize nodata.
from_asc=$(awk 'NR <= 6 { h[$1] = $2; next }
  {
    for (i = 1; i <= NF; i++) if ($i != h["NODATA_value"]) {
      v = $i + 0
      if (n == 0 || v < lo) lo = v
      if (n == 0 || v > hi) hi = v
      s += v; n++
    }
    rows++
    if (NF != h["ncols"]) bad = 1
  }
  END {
    if (bad || rows != h["nrows"]) print "malformed"
    else printf "%d %.10g %.10g %.10g\n", n, lo, hi, s / n
  }' "$asc")
header=$(awk 'NR <= 6 { printf "%s ", $2 }' "$asc")

# The grid the parameters give: xorig yorig on the second line, pas on the third.
params=$(awk 'NR == 2 { gsub(",", " "); x = $1; y = $2 } NR == 3 { gsub(",", " "); p = $1 }
  END { printf "%.10g %.10g %.10g\n", x - p / 2, y - p / 2, p }' "$work/input1.txt")

gdalinfo -stats "$asc" >"$work/gdalinfo.txt" 2>&1 || fail "gdalinfo failed: $(cat "$work/gdalinfo.txt")"
pick() { sed -n "s/$1/\\1/p" "$work/gdalinfo.txt" | head -n 1; }
g_size=$(pick '^Size is \([0-9]*, [0-9]*\)$')
g_origin=$(pick '^Origin = (\(.*\))$')
g_pixel=$(pick '^Pixel Size = (\(.*\))$')
g_nodata=$(pick '^ *NoData Value=\(.*\)$')
g_min=$(pick '^ *STATISTICS_MINIMUM=\(.*\)$')
g_max=$(pick '^ *STATISTICS_MAXIMUM=\(.*\)$')
g_mean=$(pick '^ *STATISTICS_MEAN=\(.*\)$')
g_valid=$(pick '^ *STATISTICS_VALID_PERCENT=\(.*\)$')
[ -n "$g_min" ] && [ -n "$g_max" ] && [ -n "$g_mean" ] ||
  fail "gdalinfo printed no statistics: $(cat "$work/gdalinfo.txt")"

# Compares everything in awk: numbers within a relative 1e-6 (the driver holds the cells as
# 4-byte reals), the valid percentage to the two decimals gdalinfo prints.
report=$(awk -v csv="$from_csv" -v asc="$from_asc" -v header="$header" -v params="$params" \
  -v size="$g_size" -v origin="$g_origin" -v pixel="$g_pixel" -v nodata="$g_nodata" \
  -v gmin="$g_min" -v gmax="$g_max" -v gmean="$g_mean" -v valid="$g_valid" '
  function near(a, b) { d = a - b; if (d < 0) d = -d; m = b < 0 ? -b : b; return d <= 1e-6 * (m > 1 ? m : 1) }
  function check(what, got, want) { if (!near(got + 0, want + 0)) { printf "%s: gdalinfo %s, expected %s\n", what, got, want; bad = 1 } }
  BEGIN {
    split(csv, c, " "); split(header, h, " "); split(params, p, " ")
    split(size, s, ", "); split(origin, o, ","); split(pixel, px, ",")
    if (asc != csv) { printf "the grid holds %s, cells.csv %s\n", asc, csv; bad = 1 }
    check("columns", s[1], h[1]); check("rows", s[2], h[2])
    check("left edge", o[1], p[1]); check("top edge", o[2], p[2] + h[2] * p[3])
    check("cell width", px[1], p[3]); check("cell height", px[2], -p[3])
    check("NODATA", nodata, -9999)
    check("minimum", gmin, c[2]); check("maximum", gmax, c[3]); check("mean", gmean, c[4])
    pct = 100 * c[1] / (h[1] * h[2])
    if (valid != "" && sprintf("%.2f", pct) + 0 != valid + 0) { printf "valid: gdalinfo %s%%, expected %.2f%%\n", valid, pct; bad = 1 }
    if (!bad) printf "ok %d cells, minimum %s, maximum %s, mean %s\n", c[1], gmin, gmax, gmean
    exit bad
  }') || fail "$year.asc: $report"
echo "carte_gdalinfo: $year.asc of the example: $report"
