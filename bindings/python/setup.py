"""Puts the TabulonInterop library into the package, so that an installed
wheel needs neither TABULON_LIBRARY nor a system-wide library, and tags the
wheel for the platform that library was built for (py3-none-<platform>:
the package is ctypes only, so any Python 3 of that platform can load it).

The library is taken, in this order, from TABULON_LIBRARY (its path), from
the repository's build/ directory, or built here with CMake from the
repository's sources (cmake, a C++ compiler, zlib1g-dev and libminizip-dev).
All the metadata is in pyproject.toml."""

import glob
import os
import shutil
import subprocess
import sys

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

try:  # setuptools 70.1 and later
    from setuptools.command.bdist_wheel import bdist_wheel
except ImportError:
    try:  # Debian's python3-wheel
        from wheel.bdist_wheel import bdist_wheel
    except ImportError:
        raise SystemExit(
            "building tabulon needs the 'wheel' package beside setuptools: use Debian's "
            "/usr/bin/python3 with python3-setuptools and python3-wheel installed, or "
            "install wheel into this interpreter"
        )

HERE = os.path.dirname(os.path.abspath(__file__))
REPOSITORY = os.path.dirname(os.path.dirname(HERE))

if sys.platform == "win32":
    LIBRARY = "TabulonInterop.dll"
elif sys.platform == "darwin":
    LIBRARY = "libTabulonInterop.1.dylib"
else:
    LIBRARY = "libTabulonInterop.so.1"


def built_here() -> str:
    build = os.path.join(HERE, "build", "native")
    subprocess.check_call(
        ["cmake", "-S", REPOSITORY, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
         "-DTABULON_TESTS=OFF"]
    )
    subprocess.check_call(["cmake", "--build", build, "--target", "TabulonInterop", "-j"])
    return os.path.join(build, LIBRARY)


def find_library() -> str:
    given = os.environ.get("TABULON_LIBRARY")
    if given:
        if not os.path.isfile(given):
            raise SystemExit("TABULON_LIBRARY names no file: %s" % given)
        return given
    built = os.path.join(REPOSITORY, "build", LIBRARY)
    if os.path.isfile(built):
        return built
    if os.path.isfile(os.path.join(REPOSITORY, "CMakeLists.txt")):
        return built_here()
    raise SystemExit(
        "no TabulonInterop library to package: build the repository first "
        "(bash scripts/test.sh) or set TABULON_LIBRARY to the library's path"
    )


class BuildPyWithLibrary(build_py):
    def run(self) -> None:
        super().run()
        package = os.path.join(self.build_lib, "tabulon")
        for stale in glob.glob(os.path.join(package, "*TabulonInterop*")):
            os.remove(stale)
        # The file itself, not the SONAME link to it.
        shutil.copyfile(os.path.realpath(find_library()), os.path.join(package, LIBRARY))


class WithNativeLibrary(Distribution):
    """Installed as platform-specific (platlib, a platform-tagged wheel)."""

    def has_ext_modules(self) -> bool:
        return True


class PlatformWheel(bdist_wheel):
    def get_tag(self):
        _, _, platform = super().get_tag()
        return "py3", "none", platform


setup(
    distclass=WithNativeLibrary,
    cmdclass={"build_py": BuildPyWithLibrary, "bdist_wheel": PlatformWheel},
)
