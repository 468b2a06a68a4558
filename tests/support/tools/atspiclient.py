#!/usr/bin/python3
# Answers questions about the accessible objects of the programs on this session's accessibility
# bus, as a screen reader sees them: one JSON request a line on standard input, one JSON answer a
# line on standard output.
import json
import sys

import pyatspi

# A tree larger than this is a runaway (a list that exposes endless rows).
MAX_NODES = 20000


def states(node):
    state_set = node.getState()
    return [pyatspi.stateToString(s).replace(" ", "-") for s in state_set.getStates()]


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def describe(node):
    entry = {"role": node.getRoleName(), "name": node.name or "", "states": states(node)}
    try:
        ext = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        entry["rect"] = [ext.x, ext.y, ext.width, ext.height]
    except NotImplementedError:
        pass
    try:
        action = node.queryAction()
        entry["actions"] = [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        entry["actions"] = []
    try:
        text = node.queryText()
        entry["text"] = text.getText(0, min(text.characterCount, 4000))
    except NotImplementedError:
        pass
    try:
        entry["description"] = node.description or ""
    except Exception:
        pass
    return entry


def walk(everything):
    """Yields (node, depth) for the shown objects of every application, in tree order."""
    desktop = pyatspi.Registry.getDesktop(0)
    count = 0
    stack = [(desktop.getChildAtIndex(i), 0) for i in reversed(range(desktop.childCount))]
    while stack and count < MAX_NODES:
        node, depth = stack.pop()
        if node is None:
            continue
        count += 1
        try:
            if depth > 0 and not everything and not showing(node):
                continue
            yield node, depth
            stack.extend((node.getChildAtIndex(i), depth + 1) for i in reversed(range(node.childCount)))
        except Exception:
            continue


def matches(request):
    role = request.get("role")
    name = request.get("name")
    for node, _ in walk(request.get("all", False)):
        if role is not None and node.getRoleName() != role:
            continue
        if name is not None and (node.name or "") != name:
            continue
        yield node


def answer(request):
    op = request.get("op")
    if op == "find":
        return {"found": [describe(node) for node in matches(request)]}
    if op == "act":
        index = request.get("index", 0)
        found = list(matches(request))
        if index >= len(found):
            return {"done": False, "why": "no such object"}
        action = found[index].queryAction()
        for i in range(action.nActions):
            if action.getName(i) == request["action"]:
                return {"done": bool(action.doAction(i))}
        return {"done": False, "why": "no such action"}
    if op == "focused":
        return {"found": [describe(node) for node, _ in walk(False)
                          if node.getState().contains(pyatspi.STATE_FOCUSED)]}
    if op == "tree":
        return {"tree": [dict(describe(node), depth=depth) for node, depth in walk(request.get("all", False))]}
    return {"error": "unknown request"}


def main():
    print(json.dumps({"ready": True}), flush=True)
    for line in sys.stdin:
        try:
            reply = answer(json.loads(line))
        except Exception as error:  # a dying object answers as absent, the client asks again
            reply = {"error": repr(error)}
        print(json.dumps(reply), flush=True)


if __name__ == "__main__":
    main()
