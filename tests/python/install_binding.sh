#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Installs the Python binding as its README tells users to, offline: a copy
# of bindings/python (so the build leaves nothing in the source tree) into a
# fresh venv over the system's packages, then checks the venv imports it.
# usage: install_binding.sh PYTHON BINDING_SOURCE WORK_DIR
set -eu
python=$1 source=$2 work=$3
rm -rf "$work/venv" "$work/source"
mkdir -p "$work"
cp -R "$source" "$work/source"
rm -rf "$work/source/build" "$work/source"/src/*.egg-info
"$python" -m venv --system-site-packages "$work/venv"
# No index, no cache, no user or site pip configuration: nothing but the
# system's setuptools and the copied source.
PIP_CONFIG_FILE=/dev/null "$work/venv/bin/python" -m pip install --quiet \
  --no-index --no-cache-dir --no-build-isolation --disable-pip-version-check \
  "$work/source"
cd "$work"
"$work/venv/bin/python" - <<'CHECK'
import importlib.util, pathlib, sys
spec = importlib.util.find_spec("corvane")
package = pathlib.Path(spec.origin).parent
assert package.is_relative_to(sys.prefix), f"corvane from {package}"
assert (package / "py.typed").is_file(), "py.typed not installed"
CHECK
