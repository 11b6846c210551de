#!/usr/bin/env python3
"""Keeps the program's libraries a one-way stack.

Reads the declared order of the libraries under app/ (VELMORA_APP_LAYERS in app/CMakeLists.txt,
bottom first), then refuses:
  - an #include in a library's folder of a header that belongs to a library above it;
  - a library (or its test program) that links a library above it, or itself through a cycle;
  - in the libraries declared free of user interface (VELMORA_APP_UI_FREE), an #include of a
    UI library's header, a window header of the class library, or a Qt Gui/Widgets header;
  - inside the document, an #include of a topic's back-end header (named ...sql.h or ...voj.h in
    one of the topic folders, DOCUMENT_TOPICS in app/document/CMakeLists.txt) from outside that
    topic's folder: topics meet through the document core and each other's forwarders.
Each refusal names the file and line. Exit status 1 when anything was refused.

Usage: check_layers.py [ROOT]   (ROOT holds app/ and, optionally, tests/app/)
"""
import os
import re
import sys

# Headers of the class library that are hooks or plain data, not windows: the data layers may use them.
AFX_DATA_HEADERS = {
    "afx/dialoghook.h", "afx/afxexception.h", "afx/afxtypes.h", "afx/oledatetime.h", "afx/olecurrency.h",
    "afx/document.h",
}
QT_INCLUDE_ROOTS = ["/usr/include/x86_64-linux-gnu/qt5", "/usr/include/aarch64-linux-gnu/qt5", "/usr/include/qt5"]

INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SET_RE = re.compile(r'set\(\s*(VELMORA_APP_LAYERS|VELMORA_APP_UI_FREE)\s+([^)]*)\)', re.S)
TOPICS_RE = re.compile(r'set\(\s*DOCUMENT_TOPICS\s+([^)]*)\)', re.S)
BACK_END_HEADER_RE = re.compile(r'^document/([a-z]+)/[a-z0-9_]*(sql|voj)\.h$')
LINK_RE = re.compile(r'(target_link_libraries|velmora_add_tests)\s*\(([^)]*)\)', re.S)


def read_declarations(root):
    path = os.path.join(root, "app", "CMakeLists.txt")
    with open(path, encoding="utf-8") as f:
        text = re.sub(r'#[^\n]*', '', f.read())
    found = {name: value.split() for name, value in SET_RE.findall(text)}
    if "VELMORA_APP_LAYERS" not in found:
        sys.exit(f"{path}: VELMORA_APP_LAYERS is not declared")
    return found["VELMORA_APP_LAYERS"], found.get("VELMORA_APP_UI_FREE", [])


def read_document_topics(root):
    path = os.path.join(root, "app", "document", "CMakeLists.txt")
    if not os.path.exists(path):
        return set()
    with open(path, encoding="utf-8") as f:
        m = TOPICS_RE.search(re.sub(r'#[^\n]*', '', f.read()))
    return set(m.group(1).split()) if m else set()


def target_name(layer):
    return "bundrix4" if layer == "main" else "app_" + layer.replace("/", "_")


def layer_of(path, layers):
    """The declared layer that owns a path relative to app/ (the longest matching folder)."""
    best = None
    for layer in layers:
        if path == layer or path.startswith(layer + "/"):
            if best is None or len(layer) > len(best):
                best = layer
    return best


def qt_module(header):
    name = header.split("/")[-1]
    if header.startswith("QtWidgets/") or header.startswith("QtGui/"):
        return header.split("/")[0]
    for base in QT_INCLUDE_ROOTS:
        for module in ("QtWidgets", "QtGui", "QtPrintSupport"):
            if os.path.exists(os.path.join(base, module, name)):
                return module
    return None


def check_includes(root, layers, ui_free, errors, topics=frozenset()):
    rank = {layer: i for i, layer in enumerate(layers)}
    app = os.path.join(root, "app")
    for folder, _, files in os.walk(app):
        for name in sorted(files):
            if not name.endswith((".h", ".hpp", ".cpp", ".cc")):
                continue
            full = os.path.join(folder, name)
            rel = os.path.relpath(full, app).replace(os.sep, "/")
            own = layer_of(rel, layers)
            if own is None:
                errors.append(f"app/{rel}:1: belongs to no declared library")
                continue
            with open(full, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE_RE.match(line)
                    if not m:
                        continue
                    quote, header = m.groups()
                    where = f"app/{rel}:{number}"
                    if quote == '"':
                        back_end = BACK_END_HEADER_RE.match(header)
                        if (back_end and back_end.group(1) in topics and rel.startswith("document/")
                                and not rel.startswith(f"document/{back_end.group(1)}/")):
                            errors.append(f"{where}: includes \"{header}\", a back-end file of the document's "
                                          f"'{back_end.group(1)}' topic; topics meet through the core and each "
                                          f"other's forwarders")
                            continue
                        target = layer_of(header, layers)
                        if target is not None and rank[target] > rank[own]:
                            errors.append(f"{where}: includes \"{header}\" of '{target}', which lies above '{own}'")
                            continue
                        if own in ui_free:
                            if target is not None and target not in ui_free and rank[target] < rank[own]:
                                errors.append(f"{where}: includes \"{header}\" of the user-interface library "
                                              f"'{target}' into '{own}', which holds no user interface")
                            elif header.startswith("afx/") and header not in AFX_DATA_HEADERS:
                                errors.append(f"{where}: includes the window header \"{header}\" into '{own}', "
                                              f"which holds no user interface")
                    elif own in ui_free and header.startswith("Q"):
                        module = qt_module(header)
                        if module:
                            errors.append(f"{where}: includes the {module} header <{header}> into '{own}', "
                                          f"which holds no user interface")


def link_lists(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for m in LINK_RE.finditer(text):
        line = text.count("\n", 0, m.start()) + 1
        words = re.sub(r'#[^\n]*', '', m.group(2)).split()
        yield m.group(1), line, words


def check_links(root, layers, errors):
    rank = {layer: i for i, layer in enumerate(layers)}
    by_target = {target_name(layer): layer for layer in layers}
    edges = {layer: set() for layer in layers}
    for layer in layers:
        path = os.path.join(root, "app", layer, "CMakeLists.txt")
        if not os.path.exists(path):
            continue
        rel = f"app/{layer}/CMakeLists.txt"
        for command, line, words in link_lists(path):
            if command != "target_link_libraries" or not words:
                continue
            owner = by_target.get(words[0])
            if owner is None:
                continue
            for word in words[1:]:
                target = by_target.get(word)
                if target is None:
                    continue
                edges[owner].add(target)
                if rank[target] >= rank[owner]:
                    errors.append(f"{rel}:{line}: {words[0]} links {word}, which does not lie below it")
    # Test programs link the library they test and what lies below it, nothing above.
    tests = os.path.join(root, "tests", "app")
    for folder, _, files in os.walk(tests):
        if "CMakeLists.txt" not in files:
            continue
        rel_folder = os.path.relpath(folder, tests).replace(os.sep, "/")
        own = layer_of(rel_folder, layers)
        if own is None:
            continue
        path = os.path.join(folder, "CMakeLists.txt")
        rel = os.path.relpath(path, root).replace(os.sep, "/")
        for command, line, words in link_lists(path):
            for word in words:
                target = by_target.get(word)
                if target is not None and rank[target] > rank[own]:
                    errors.append(f"{rel}:{line}: the tests of '{own}' link {word}, which lies above it")
    # A cycle can only come from a link that is refused above; name it all the same.
    state = {}

    def visit(node, trail):
        state[node] = 1
        for nxt in sorted(edges[node]):
            if state.get(nxt) == 1:
                cycle = trail[trail.index(nxt):] + [nxt] if nxt in trail else [node, nxt]
                errors.append("app/CMakeLists.txt:1: link cycle " + " -> ".join(target_name(n) for n in cycle))
            elif nxt not in state:
                visit(nxt, trail + [nxt])
        state[node] = 2

    for layer in layers:
        if layer not in state:
            visit(layer, [layer])


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
    layers, ui_free = read_declarations(root)
    errors = []
    check_includes(root, layers, set(ui_free), errors, read_document_topics(root))
    check_links(root, layers, errors)
    for error in errors:
        print(error)
    if errors:
        print(f"layer check: {len(errors)} refused; the order is, bottom first: {' '.join(layers)}")
        return 1
    print(f"layer check: the libraries of app/ form a one-way stack ({' < '.join(layers)})")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
