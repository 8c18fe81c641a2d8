#!/usr/bin/env bash
# Installs, with apt-get, what the tests and the programs beside file8b need and the machine
# lacks: GoogleTest, GDAL with its command-line tools, CLI11, and the Python modules the
# NetCDF check uses.  Idempotent: a package already installed is left alone, and nothing is
# fetched when all are there.  file8b itself needs none of them.
set -euo pipefail

packages=(cmake g++ make libgtest-dev libgdal-dev gdal-bin libcli11-dev
          python3 python3-xarray python3-netcdf4 python3-numpy libxml2-utils)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "setup: installing ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}" >/dev/null
