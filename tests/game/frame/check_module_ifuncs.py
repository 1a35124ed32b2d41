#!/usr/bin/env python3
"""Build check: the game module carries no indirect functions (IFUNC).

The dynamic loader runs an IFUNC resolver while it relocates the module, before
everything the resolver's code calls is bound; in an instrumented build linked
by GNU ld the module then dies inside dlopen. The module chooses its processor
specific forms in its own code instead, so neither an IFUNC symbol nor an
IRELATIVE relocation (a local resolver) may appear, whichever linker built it.

Usage: check_module_ifuncs.py MODULE
"""
import subprocess
import sys


def main():
    module = sys.argv[1]
    out = subprocess.run(["readelf", "--wide", "--dyn-syms", "--syms", "--relocs", module], capture_output=True,
                         text=True, check=True).stdout
    findings = []
    for line in out.splitlines():
        fields = line.split()
        if "IRELATIVE" in line:
            findings.append("relocation: " + line.strip())
        elif len(fields) >= 8 and fields[3] == "IFUNC":
            finding = "symbol: " + " ".join(fields[7:])
            if finding not in findings:  # in both symbol tables
                findings.append(finding)
    for finding in findings:
        print(f"{module}: an indirect function: {finding}")
    print(f"{len(findings)} indirect functions in {module}")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
