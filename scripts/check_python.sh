#!/usr/bin/env bash
# The Python package as a user gets it: built offline into a wheel with
# Debian's setuptools and wheel, taking the built library into it; the wheel
# platform-tagged; installed into a fresh virtual environment, where it finds
# its library with no variable set and passes its tests. Then the same tests
# from the package's own folder, against the source tree.
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
# Debian's interpreter carries python3-pytest, python3-setuptools and
# python3-wheel; another python3 earlier on PATH may not.
python=
for candidate in /usr/bin/python3 python3; do
    if "$candidate" -c 'import pytest, setuptools, venv, wheel' 2>/dev/null; then
        python=$candidate
        break
    fi
done
if [ -z "$python" ]; then
    echo "no python3 with pytest, setuptools, wheel and venv" \
         "(Debian: python3-pytest python3-setuptools python3-wheel python3-venv)" >&2
    exit 1
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export PYTHONDONTWRITEBYTECODE=1  # nothing written beside the sources or tests
unset TABULON_LIBRARY

# Built from a copy: setuptools writes build/ and *.egg-info beside the
# sources. No index and no build isolation: nothing is fetched from anywhere.
cp -r "$src/bindings/python" "$scratch/package"
rm -rf "$scratch/package/tests"
TABULON_LIBRARY="$build/libTabulonInterop.so.1" \
    "$python" -m pip wheel --quiet --no-index --no-build-isolation --no-deps \
    --disable-pip-version-check -w "$scratch/dist" "$scratch/package" >"$scratch/pip.log" 2>&1 ||
    { cat "$scratch/pip.log" >&2; exit 1; }
wheel=$(ls "$scratch"/dist/tabulon-*.whl)
case "$(basename "$wheel")" in
    *-none-any.whl) echo "the wheel is not platform-tagged: $wheel" >&2; exit 1 ;;
    tabulon-1.0.0-py3-none-linux_*.whl) ;;
    *) echo "unexpected wheel name: $wheel" >&2; exit 1 ;;
esac
# Listed whole first: grep -q leaves at the first match, and the listing's
# broken pipe would then fail the pipeline.
listing=$("$python" -m zipfile -l "$wheel")
grep -q '^tabulon/libTabulonInterop.so.1 ' <<<"$listing" ||
    { echo "the wheel holds no library" >&2; exit 1; }

# pytest comes from the system's site packages; the package only from the wheel.
"$python" -m venv --system-site-packages "$scratch/venv"
"$scratch/venv/bin/python" -m pip install --quiet --no-index --disable-pip-version-check \
    "$wheel" >"$scratch/pip.log" 2>&1 || { cat "$scratch/pip.log" >&2; exit 1; }
cd "$scratch"
found=$("$scratch/venv/bin/python" -c 'import tabulon; print(tabulon.library()._name)')
case "$found" in
    "$scratch/venv/"*) ;;
    *) echo "the installed package loads $found, not its own library" >&2; exit 1 ;;
esac
status=0
"$scratch/venv/bin/python" -m pytest -q -p no:cacheprovider "$src/bindings/python/tests" || status=$?
# pytest's 5 means it found no tests: that is a failure here, not a pass.
[ "$status" -ne 5 ] || echo "pytest collected no tests" >&2
[ "$status" -eq 0 ] || exit "$status"

# From the package's own folder, as a developer runs them.
cd "$src/bindings/python"
TABULON_LIBRARY="$build/libTabulonInterop.so.1" "$python" -m pytest -q -p no:cacheprovider tests
