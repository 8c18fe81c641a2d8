#!/usr/bin/env bash
# Installs, with apt-get, what the tests and the programs beside file8b need and the machine
# lacks: GoogleTest, GDAL with its command-line tools, CLI11, toml++ (releve's column maps),
# the netCDF library and UDUNITS (carte's NetCDF file and its unit, udunits2 for the test that
# parses the units), the Python modules the NetCDF check uses, libxml2 for the tests that parse
# SVG, help2man for the man pages, pkg-config and dpkg-dev (dpkg-shlibdeps) for the install
# test and the Debian package, and rsvg-convert, which renders a map to PNG for the
# documentation.  Idempotent: a package already installed is left alone, and nothing is
# fetched when all are there.  file8b itself needs none of them.
#
# The Python modules are Debian's, which only /usr/bin/python3 sees (a python3 of pyenv or
# conda earlier on PATH does not): the script ends by importing them with it.
set -euo pipefail

packages=(cmake g++ make libgtest-dev libgdal-dev gdal-bin libcli11-dev libtomlplusplus-dev
          libnetcdf-dev libudunits2-dev udunits-bin python3 python3-xarray python3-netcdf4
          python3-numpy libxml2-utils libxml2-dev librsvg2-bin help2man pkgconf dpkg-dev file)

# Chromium, in which a test opens bilan's report headless.
packages+=(chromium)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

if ! /usr/bin/python3 -c 'import numpy, netCDF4, xarray' 2>/dev/null; then
  echo "setup: /usr/bin/python3 cannot import numpy, netCDF4 and xarray:" >&2
  /usr/bin/python3 -c 'import numpy, netCDF4, xarray' >&2 || true
  exit 1
fi
