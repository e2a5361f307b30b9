"""python -m quorvendale ARGS: runs the command-line tool installed with the
package, with the same arguments, outputs and exit status."""

import os
import sys


def tool_path():
    """The tool's executable: the one installed in the package, else the one
    named by QV_BINARY."""
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bin", "quorvendale")
    if os.access(here, os.X_OK):
        return here
    other = os.environ.get("QV_BINARY", "")
    if other and os.access(other, os.X_OK):
        return other
    return None


def main():
    tool = tool_path()
    if tool is None:
        sys.stderr.write("quorvendale: the command-line tool is not installed with this "
                         "package (set QV_BINARY to its path)\n")
        return 2
    sys.stdout.flush()
    sys.stderr.flush()
    # The tool takes over this process: its console, files and exit status
    # are exactly those of running it directly.
    os.execv(tool, ["quorvendale", *sys.argv[1:]])
    return 2  # not reached


if __name__ == "__main__":
    sys.exit(main())
