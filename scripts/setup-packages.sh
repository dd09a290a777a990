#!/bin/bash
# Installs the Debian packages listed in scripts/packages.txt that are missing: with "run"
# only the [run] list, otherwise both lists. Without root it prints the apt-get line to run
# and fails.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
which="${1:-all}"
missing=()
section=run  # lines before any heading belong to the run list
while read -r pkg; do
  pkg="${pkg%%#*}"
  pkg="$(echo "$pkg" | tr -d '[:space:]')"
  [ -z "$pkg" ] && continue
  case "$pkg" in
    "[run]") section=run; continue ;;
    "[test]") section=test; continue ;;
  esac
  [ "$which" = run ] && [ "$section" != run ] && continue
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done < "$here/packages.txt"
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Missing Debian packages. Run:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
