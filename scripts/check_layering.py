#!/usr/bin/env python3
"""Checks every #include under src/ against the layering of the folders:

    interop -> html -> files -> packaging -> text -> containers, platform under all

A file may include its own folder and the folders below it. Outside
src/platform/ no operating-system header may be included: angle-bracket
includes there are the C and C++ standard library's, the compiler's
intrinsics, and the dependencies where they belong (zlib in files/ and
packaging/, minizip in packaging/). The public header TabulonInterop.h is
the interface of interop/ alone.

    check_layering.py SRC_DIR     report every violation; status 1 if any
    check_layering.py --self-test  check that violations are found
"""

import os
import re
import sys
import tempfile

ORDER = ["platform", "containers", "text", "packaging", "files", "html", "interop"]
RANK = {folder: rank for rank, folder in enumerate(ORDER)}

CXX_HEADERS = set("""
algorithm any array atomic barrier bit bitset charconv chrono compare complex concepts
condition_variable coroutine deque exception execution expected filesystem format forward_list
fstream functional future initializer_list iomanip ios iosfwd iostream istream iterator latch
limits list locale map memory memory_resource mutex new numbers numeric optional ostream queue
random ranges ratio regex scoped_allocator semaphore set shared_mutex source_location span
sstream stack stdexcept stop_token streambuf string string_view syncstream system_error thread
tuple type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant
vector version
cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath cstdarg cstddef cstdint
cstdio cstdlib cstring ctime cuchar cwchar cwctype
""".split())
# The C standard's own headers (csignal and signal.h are left out: signals
# are the operating system's business, behind the platform layer).
C_HEADERS = set("""
assert.h ctype.h errno.h fenv.h float.h inttypes.h limits.h locale.h math.h stdarg.h
stdbool.h stddef.h stdint.h stdio.h stdlib.h string.h time.h uchar.h wchar.h wctype.h
""".split())
INTRINSICS = {"immintrin.h", "emmintrin.h", "smmintrin.h", "tmmintrin.h", "x86intrin.h",
              "arm_neon.h"}
DEPENDENCIES = {
    "zlib.h": {"files", "packaging"},
    "minizip/": {"packaging"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def check_file(path, folder):
    """The violations in one file, as text lines."""
    problems = []
    with open(path, encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, name = match.groups()
            where = "%s:%d: " % (path, number)
            if kind == "<":
                if folder == "platform":
                    continue
                if name in CXX_HEADERS or name in C_HEADERS or name in INTRINSICS:
                    continue
                allowed = next((folders for dep, folders in DEPENDENCIES.items()
                                if name == dep or (dep.endswith("/") and name.startswith(dep))),
                               None)
                if allowed is None:
                    problems.append(where + "<%s> is an operating-system header (or unknown); "
                                    "only src/platform/ may include it" % name)
                elif folder not in allowed:
                    problems.append(where + "<%s> belongs to %s/, not %s/"
                                    % (name, " and ".join(sorted(allowed)), folder))
                continue
            if name == "TabulonInterop.h":
                if folder != "interop":
                    problems.append(where + "the public header is interop/'s alone")
                continue
            target = name.split("/", 1)[0] if "/" in name else None
            if target not in RANK:
                problems.append(where + '"%s" names no source folder (write "folder/file.h")'
                                % name)
            elif RANK[target] > RANK[folder]:
                problems.append(where + "%s/ may not include %s/ (%s)"
                                % (folder, target, " -> ".join(reversed(ORDER))))
    return problems


def check_tree(src):
    problems = []
    files = 0
    for folder in sorted(os.listdir(src)):
        top = os.path.join(src, folder)
        if not os.path.isdir(top):
            continue
        if folder not in RANK:
            problems.append("%s: a source folder outside the layering" % top)
            continue
        for directory, _, names in sorted(os.walk(top)):
            for name in sorted(names):
                if name.endswith((".h", ".cpp", ".c")):
                    files += 1
                    problems.extend(check_file(os.path.join(directory, name), folder))
    return problems, files


def self_test():
    """A small tree with one violation of each kind, and clean files beside
    them: each violation is found, nothing else is."""
    cases = {
        "text/up.cpp": '#include "html/tag_iterator.h"\n',
        "html/os.cpp": "#include <unistd.h>\n",
        "interop/signals.cpp": "#include <csignal>\n",
        "text/zip.cpp": "#include <minizip/zip.h>\n",
        "files/public.cpp": '#include "TabulonInterop.h"\n',
        "html/bare.cpp": '#include "tag_iterator.h"\n',
        "widgets/w.cpp": "#include <vector>\n",
    }
    clean = {
        "interop/fine.cpp": '#include "TabulonInterop.h"\n#include "html/x.h"\n#include <vector>\n',
        "packaging/zip.cpp": "#include <minizip/zip.h>\n#include <zlib.h>\n#include <cstdio>\n",
        "platform/posix/os.cpp": "#include <unistd.h>\n#include <windows.h>\n",
        "containers/plain.h": "  #  include <cstdint>\n#include \"containers/l_array.h\"\n",
    }
    with tempfile.TemporaryDirectory() as root:
        for relative, text in {**cases, **clean}.items():
            path = os.path.join(root, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        problems, _ = check_tree(root)
    def reported(relative):
        own = os.path.join(root, relative) + ":"
        folder = os.path.join(root, relative.split("/")[0]) + ": a source folder"
        return any(p.startswith(own) or p.startswith(folder) for p in problems)

    found = {relative for relative in cases if reported(relative)}
    missed = set(cases) - found
    wrong = [p for p in problems
             if any(os.path.join(root, relative) in p for relative in clean)]
    for relative in sorted(missed):
        print("self-test: not found: " + relative)
    for problem in wrong:
        print("self-test: wrongly reported: " + problem)
    if missed or wrong or len(problems) != len(cases):
        print("self-test: %d problems for %d violations" % (len(problems), len(cases)))
        return 1
    print("self-test: every violation found, nothing else")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) != 2:
        print(__doc__)
        return 2
    problems, files = check_tree(argv[1])
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print("%d files: every include follows the layering" % files)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
