"""The installed package's parts: the version, and the type stubs against the compiled module."""

import ast
import pathlib
import re

import procrustes
from procrustes import _procrustes

from conftest import SOURCE

# Beside the module, as both builds place it.
STUB = pathlib.Path(_procrustes.__file__).with_name("_procrustes.pyi")


def test_version_is_the_projects_version_file():
    assert procrustes.__version__ == (SOURCE / "VERSION").read_text().strip()
    assert _procrustes.__version__ == procrustes.__version__


def stub_parameters(node):
    return [a.arg for a in node.args.args if a.arg != "self"]


# pybind11 writes each signature first in the docstring: "name(a: T, b: T = 1) -> R".
def module_parameters(function):
    line = function.__doc__.splitlines()[0]
    inside = line[line.index("(") + 1:line.rindex(") ->")]
    names = [re.match(r"\s*(\w+)", part).group(1) for part in re.split(r",\s*(?=\w+:)", inside) if part]
    return [n for n in names if n not in ("self", "arg0")]


def test_stub_names_every_function_and_parameter_of_the_module():
    tree = ast.parse(STUB.read_text())
    stubbed = {n.name: n for n in tree.body if isinstance(n, ast.FunctionDef)}
    compiled = {k: v for k, v in vars(_procrustes).items()
                if callable(v) and not k.startswith("_") and not isinstance(v, type)}
    assert set(stubbed) == set(compiled)
    for name, function in compiled.items():
        assert stub_parameters(stubbed[name]) == module_parameters(function), name
    analysis = next(n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == "Analysis")
    members = {n.name: n for n in analysis.body if isinstance(n, ast.FunctionDef)}
    public = {k: v for k, v in vars(_procrustes.Analysis).items() if not k.startswith("_")}
    assert set(members) == set(public)
    for name, member in public.items():
        if not isinstance(member, property):
            assert stub_parameters(members[name]) == module_parameters(member), name
