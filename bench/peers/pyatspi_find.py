#!/usr/bin/python3
# The peer of `uiscout find`: the breadth-first search a pyatspi script
# does, from the first window of the application with the given pid, for
# the first element with this exact name and role "push button". Prints the
# number of elements examined (uiscout's `visited`), or exits 1 when none
# matches.
#
#   pyatspi_find.py PID NAME
import sys
from collections import deque

import pyatspi


def main():
    pid, name = int(sys.argv[1]), sys.argv[2]
    desktop = pyatspi.Registry.getDesktop(0)
    window = None
    for app in desktop:
        if app is not None and app.get_process_id() == pid:
            window = app[0]
            break
    if window is None:
        return 3
    queue = deque(child for child in window)
    visited = 0
    while queue:
        element = queue.popleft()
        visited += 1
        if element.getRoleName() == "push button" and element.name == name:
            print(visited)
            return 0
        queue.extend(child for child in element)
    return 1


sys.exit(main())
