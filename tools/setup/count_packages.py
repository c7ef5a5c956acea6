#!/usr/bin/env python3
"""How many Debian packages, and how many megabytes, each set of scripts/setup.sh installs on a
fresh Debian 12 machine, counted with apt's own resolver and nothing installed.

A fresh machine is taken as Debian's minimal base system (what `debootstrap --variant=minbase`
and the debian:12 container image hold: every package of priority "required", and apt), or, with
--installed LIST, the packages a list names (one "manager<TAB>name<TAB>version" a line, apt rows
only, as in the workplace's machine image lists), each at the archive's current version. apt-get then simulates each install against a
status file of that system alone, with --no-install-recommends as setup.sh installs, and the
packages it would add are summed from the archive's own Size and Installed-Size fields.

    tools/setup/count_packages.py [--installed LIST]

Needs only apt's package lists of the release (apt-get update); changes nothing on the machine.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

SETUP = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "setup.sh")


def setup_sets():
    """The two package arrays of setup.sh, read out of the script itself."""
    text = open(SETUP, encoding="utf-8").read()
    sets = {}
    for name in ("product_packages", "test_packages"):
        body = re.search(name + r"=\((.*?)\n\)", text, re.S).group(1)
        words = []
        for line in body.splitlines():
            words += line.split("#", 1)[0].split()
        sets[name] = words
    return sets["product_packages"], sets["test_packages"]


def stanzas(text):
    return [s for s in text.split("\n\n") if s.strip()]


def field(stanza, name):
    match = re.search(r"^" + name + r": *(.*)$", stanza, re.M)
    return match.group(1) if match else None


def apt_show(specs):
    """The archive's stanzas of the given "name" or "name=version" packages."""
    shown = {}
    for start in range(0, len(specs), 200):
        result = subprocess.run(["apt-cache", "show", "--no-all-versions"] + specs[start:start + 200],
                                capture_output=True, text=True)
        for stanza in stanzas(result.stdout):
            shown[(field(stanza, "Package"), field(stanza, "Version"))] = stanza
    return shown


def apt_options(status_file, work):
    return ["-o", "Dir::State::status=" + status_file,
            "-o", "Dir::State::extended_states=" + os.path.join(work, "extended_states"),
            "-o", "Dir::Cache::pkgcache=", "-o", "Dir::Cache::srcpkgcache=",
            "-o", "Debug::NoLocking=1", "-o", "APT::Install-Recommends=false",
            "-o", "APT::Get::Show-Versions=1"]


def simulate(status_file, work, packages):
    """The (name, version) pairs apt-get would newly install."""
    result = subprocess.run(["apt-get", "-s", "install"] + apt_options(status_file, work) + packages,
                            capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("apt-get could not resolve " + " ".join(packages) + ":\n" + result.stdout + result.stderr)
    return re.findall(r"^Inst (\S+) \((\S+) ", result.stdout, re.M)


def write_status(path, shown):
    with open(path, "w", encoding="utf-8") as out:
        for stanza in shown.values():
            lines = [line for line in stanza.splitlines()
                     if not line.startswith(("Filename:", "Size:", "MD5sum:", "SHA256:", "Description-md5:"))]
            lines.insert(1, "Status: install ok installed")
            out.write("\n".join(lines) + "\n\n")


def base_system(work, installed_list):
    """A status file of the fresh machine; returns its path and package count."""
    empty = os.path.join(work, "empty-status")
    open(empty, "w").close()
    if installed_list:
        # Each at the archive's current version: which packages are there is what counts, and the
        # archive may no longer hold the listed versions.
        names = []
        for line in open(installed_list, encoding="utf-8"):
            parts = line.rstrip("\n").split("\t")
            if len(parts) == 3 and parts[0] == "apt":
                names.append(parts[1])
        shown = apt_show(names)
    else:
        dump = subprocess.run(["apt-cache", "dumpavail"], capture_output=True, text=True).stdout
        required = sorted({field(s, "Package") for s in stanzas(dump) if field(s, "Priority") == "required"})
        shown = apt_show(["=".join(pair) for pair in simulate(empty, work, required + ["apt"])])
    status = os.path.join(work, "base-status")
    write_status(status, shown)
    return status, len(shown)


def measure(status, work, packages):
    added = simulate(status, work, packages)
    shown = apt_show([name + "=" + version for name, version in added])
    download = sum(int(field(s, "Size") or 0) for s in shown.values())
    installed_kib = sum(int(field(s, "Installed-Size") or 0) for s in shown.values())
    return len(added), download / 1e6, installed_kib * 1024 / 1e6


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--installed", help="a list of the packages the fresh machine already has")
    args = parser.parse_args()

    product, tests = setup_sets()
    with tempfile.TemporaryDirectory() as work:
        status, count = base_system(work, args.installed)
        print(f"fresh system: {count} packages ({'from ' + args.installed if args.installed else 'minimal base'})")
        for label, packages in (("scripts/run.sh  (setup.sh product)", product),
                                ("scripts/test.sh (setup.sh all)", product + tests)):
            added, download, disk = measure(status, work, packages)
            print(f"{label}: {added} packages, {download:.0f} MB to download, {disk:.0f} MB on disk")


if __name__ == "__main__":
    main()
