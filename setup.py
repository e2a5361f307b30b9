"""Builds the compiled part of the quorvendale package (and the command-line
tool it carries) with the project's CMake files; the metadata is in
pyproject.toml."""

import glob
import os
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    """Configures the project without its tests, builds the module and the
    tool, and puts both into the package being built."""

    def build_extension(self, ext):
        build_dir = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        args = [
            "-DCMAKE_BUILD_TYPE=Release",
            "-DQV_TESTS=OFF",
            f"-DPython_EXECUTABLE={sys.executable}",
        ]
        try:  # pybind11 from the build environment, if it has one
            import pybind11
            args.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except ImportError:
            pass
        if shutil.which("ccache"):
            args.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
        subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, *args], check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "2")
        subprocess.run(["cmake", "--build", build_dir, "--target", "qv_python_package",
                        "-j", jobs], check=True)

        built = os.path.join(build_dir, "python", "quorvendale")
        module = glob.glob(os.path.join(built, "_core*.so"))
        if len(module) != 1:
            raise RuntimeError(f"the CMake build left no single module in {built}")
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(module[0], target)
        bin_dir = os.path.join(os.path.dirname(target), "bin")
        os.makedirs(bin_dir, exist_ok=True)
        shutil.copy2(os.path.join(built, "bin", "quorvendale"), bin_dir)


setup(ext_modules=[CMakeExtension("quorvendale._core")], cmdclass={"build_ext": CMakeBuild})
