# SPDX-License-Identifier: Apache-2.0
"""The package's version is the project's: in __version__, and in the metadata pip builds."""
import os
import pathlib
import warnings

import zuzarizez

PYPROJECT = pathlib.Path(zuzarizez.__file__).resolve().parent.parent / "pyproject.toml"


def test_version_is_the_projects():
    assert zuzarizez.__version__ == os.environ["ZZ_PROJECT_VERSION"], "run python/generate_version.py"


def test_metadata_carries_the_version_and_the_licence():
    from setuptools.config.pyprojecttoml import read_configuration

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # setuptools calls its [tool.setuptools] table beta
        project = read_configuration(PYPROJECT)["project"]
    assert project["version"] == os.environ["ZZ_PROJECT_VERSION"]
    assert project["license"] == {"text": "Apache-2.0"}
    assert "License :: OSI Approved :: Apache Software License" in project["classifiers"]
