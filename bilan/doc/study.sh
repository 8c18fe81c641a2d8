#!/usr/bin/env bash
# The figures behind bilan's defaults, from the data shipped in examples/:
#   1. the rules beyond the data's heights, by leaving out the highest and the lowest stakes of
#      every glacier and year of the NVE stake table (annual, then winter and summer balance);
#   2. the profiles of the cells against those of the records, on the runs of the two shipped
#      examples (file8b is run on a copy of each).
# usage: bilan/doc/study.sh [BUILD_DIR]   (default: build; built with -DFILE8B_TOOLS=ON)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
study=$build/bilan/bilan_study
table=$top/examples/nve/2023-08-28_stake_mb_Hydra2_corrected.csv
for season in annual winter summer; do
  "$study" extrapolation --season "$season" "$table"
  echo
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for example in nigardsbreen alfotbreen; do
  cp -r "$top/examples/$example" "$work/$example"
  (cd "$work/$example" && "$build/file8b")
done
"$study" inputs --glacier RGI60-08.01126 "$work/nigardsbreen" \
                --glacier RGI60-08.02666 "$work/alfotbreen"
