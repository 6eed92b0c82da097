#!/usr/bin/env bash
# scripts/install-deps.sh on a Debian 12 whose nodejs has no npm: it installs npm, which the test
# command needs to fetch the SILK decoder's peer. The package tools are stand-ins that record what
# would be installed; every other package counts as installed.
set -euo pipefail
scripts=$(cd "$(dirname "$0")" && pwd)
stub=$(mktemp -d)
trap 'rm -rf "$stub"' EXIT
for tool in grep id; do
  ln -s "$(command -v "$tool")" "$stub/$tool"
done
cat > "$stub/dpkg-query" <<'SH'
#!/bin/bash
# -W -f=<format> <package>
case "${@: -1}" in
  npm) echo "dpkg-query: no packages found matching npm" >&2; exit 1 ;;
  *) printf 'install ok installed' ;;
esac
SH
cat > "$stub/apt-get" <<SH
#!/bin/bash
echo "\$*" >> "$stub/apt-get.log"
SH
chmod +x "$stub/dpkg-query" "$stub/apt-get"
ln -s "$stub/apt-get" "$stub/sudo"

env -i PATH="$stub" HOME="$stub" /bin/bash "$scripts/install-deps.sh"
if ! grep -qE '(^| )install .* npm( |$)' "$stub/apt-get.log" 2>/dev/null; then
  echo "install-deps-test: npm was not installed; apt-get got: $(cat "$stub/apt-get.log" 2>/dev/null)"
  exit 1
fi
echo "install-deps-test: npm is installed where nodejs has none"
