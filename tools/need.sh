# Sourced by the scripts that call a Debian package's command: `sw_need WHO
# COMMAND...` says, for each command that is not installed, which Debian package
# brings it (from tools/debian-packages.txt), and fails when one is missing.
sw_need() {
  local who=$1 tool package missing=0
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null && continue
    package=$(awk -v tool="$tool" '!/^#/ { for (i = 2; i <= NF; i++) if ($i == tool) { print $1; exit } }' \
      "$(dirname "${BASH_SOURCE[0]}")/debian-packages.txt")
    if [[ -n $package ]]; then
      echo "$who: $tool is not installed: it comes with the Debian package $package, which tools/setup.sh installs (as root or through sudo)" >&2
    else
      echo "$who: $tool is not installed, and no Debian package of tools/debian-packages.txt brings it" >&2
    fi
    missing=1
  done
  return "$missing"
}
