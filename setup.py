"""The extension procrustes._procrustes: python/binding.cc over the engine and the library.

The sources are those src/core_folders.txt lists, as in the CMake build, and the flags are the
program's: ISO C++20, no contraction into fused operations, never fast-math, so that the module
gives the bits of the console program. The version is the file VERSION.
"""

import pathlib

from pybind11 import get_include
from pybind11.setup_helpers import ParallelCompile
from setuptools import Extension, setup

ROOT = pathlib.Path(__file__).resolve().parent
VERSION = (ROOT / "VERSION").read_text(encoding="ascii").strip()


def engine_files(pattern):
    """The files of the engine's and the library's folders, as paths relative to this folder."""
    folders = [line.strip() for line in (ROOT / "src" / "core_folders.txt").read_text().splitlines()
               if line[:1].islower()]
    files = []
    for folder in folders:
        for path in sorted((ROOT / "src" / folder).glob(pattern)):
            if not path.name.endswith("_test.cc"):
                files.append(path.relative_to(ROOT).as_posix())
    return files


# -UNDEBUG: Python's own flags define NDEBUG, which the CMake build does not; the checks stay.
# Python's -O2 is the CMake build's too; -g0, as there: no debugging tables in the module.
FLAGS = ["-std=c++20", "-ffp-contract=off", "-fno-math-errno", "-O2", "-UNDEBUG", "-pthread",
         "-fvisibility=hidden", "-g0"]

extension = Extension(
    "procrustes._procrustes",
    sources=["python/binding.cc"] + engine_files("*.cc"),
    # Without them a changed header would leave an older module in place.
    depends=engine_files("*.h"),
    include_dirs=["src", get_include()],
    define_macros=[("PROCRUSTES_PACKAGE_VERSION", '"%s"' % VERSION), ("PROCRUSTES_VERSION", '"%s"' % VERSION)],
    extra_compile_args=FLAGS,
    extra_link_args=["-pthread"],
    language="c++",
)

# The sources compiled side by side (PROCRUSTES_BUILD_JOBS, else one job a core).
ParallelCompile("PROCRUSTES_BUILD_JOBS").install()
setup(version=VERSION, ext_modules=[extension])
