# Sourced by the README commands: makes sure the Debian packages the build
# needs are there. As root it installs what is missing; otherwise it prints
# the one apt-get line that would.
tabulon_packages="cmake g++ make pkg-config zlib1g-dev libminizip-dev libgtest-dev python3 unzip zip 7zip"
# Only the tests need these: the Python package's (offline wheel, pytest),
# the C# assembly's (Mono), and the Debian packages' (cpack DEB, lintian,
# the manual page and the bash completion).
tabulon_test_packages="python3-venv python3-setuptools python3-wheel python3-pytest
    mono-mcs mono-runtime dpkg-dev file lintian man-db bash-completion"

tabulon_ensure_packages() {
    local missing=()
    local p
    for p in $tabulon_packages "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        return 1
    fi
    echo "Installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >&2 && apt-get install -y -qq "${missing[@]}" >&2
}
