#!/usr/bin/env bash
# Installs the Python package into a fresh virtual environment, offline
# (Debian's setuptools as the build backend), and runs its tests there
# against the built library.
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
# Debian's interpreter carries python3-pytest and python3-setuptools; another
# python3 earlier on PATH may not.
python=
for candidate in /usr/bin/python3 python3; do
    if "$candidate" -c 'import pytest, setuptools, venv' 2>/dev/null; then
        python=$candidate
        break
    fi
done
if [ -z "$python" ]; then
    echo "no python3 with pytest, setuptools and venv (Debian: python3-pytest python3-venv)" >&2
    exit 1
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$python" -m venv --system-site-packages "$scratch/venv"
# Built from a copy: setuptools writes build/ and *.egg-info beside the sources.
cp -r "$src/bindings/python" "$scratch/package"
rm -rf "$scratch/package/tests"
# No index and no build isolation: nothing is fetched from anywhere.
"$scratch/venv/bin/python" -m pip install --quiet --no-index --no-build-isolation \
    --disable-pip-version-check "$scratch/package" >"$scratch/pip.log" 2>&1 ||
    { cat "$scratch/pip.log" >&2; exit 1; }
cd "$scratch"
installed=$("$scratch/venv/bin/python" -c 'import tabulon; print(tabulon.__file__)')
case "$installed" in
    "$scratch/venv/"*) ;;
    *) echo "tests would import $installed, not the installed package" >&2; exit 1 ;;
esac
export TABULON_LIBRARY="$build/libTabulonInterop.so.1"
export PYTHONDONTWRITEBYTECODE=1  # nothing written beside the tests
status=0
"$scratch/venv/bin/python" -m pytest -q -p no:cacheprovider "$src/bindings/python/tests" || status=$?
# pytest's 5 means it found no tests: that is a failure here, not a pass.
[ "$status" -ne 5 ] || echo "pytest collected no tests" >&2
exit "$status"
