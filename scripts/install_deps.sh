#!/usr/bin/env bash
# Installs the Debian packages that a build profile needs, only those that are missing.
# Usage: install_deps.sh test|run|screenshot|bench|tools|fuzz
set -euo pipefail

common=(g++ cmake ninja-build pkg-config zlib1g-dev python3)
# The application's platform layers: Qt, ZIP, and LibreOffice Writer for the DOC conversion;
# hunspell with the Italian dictionary for the extended editor; OpenSSL for the installer's
# signature check; shapelib for the companion program's dBase file; freexl and pugixml for the
# Excel import (".xls" and ".xlsx").
application=(qt6-base-dev libzip-dev libreoffice-writer-nogui libhunspell-dev hunspell-it libssl-dev
             libshp-dev libfreexl-dev libpugixml-dev)
case "${1:-test}" in
  # openssl makes the online tests' certificates and signatures; poppler-utils reads the PDF
  # reports back and turns their pages into PNG files.
  test) wanted=("${common[@]}" "${application[@]}" libgtest-dev libgmock-dev openssl poppler-utils) ;;
  run) wanted=("${common[@]}" "${application[@]}") ;;
  # The virtual X display under which scripts/screenshot.sh starts the program.
  screenshot) wanted=("${common[@]}" "${application[@]}" xvfb xauth) ;;
  bench) wanted=("${common[@]}" libbenchmark-dev libicu-dev libsqlite3-dev) ;;
  tools) wanted=("${common[@]}" libicu-dev) ;;
  fuzz) wanted=("${common[@]}" clang) ;;
  *) echo "unknown profile: $1" >&2; exit 2 ;;
esac

missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
