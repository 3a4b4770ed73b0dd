#!/usr/bin/env python3
"""Checks the source layout rules that the compiler cannot see.

Fails (exit status 1) when, under src/:
  - an include points up the layers, or modules include each other in a circle of any length;
  - a headless module includes a Qt Widgets header, or links Qt Widgets or a widget module;
  - a class's member functions are defined outside its own module's folder;
  - a module includes, or links, a C library that another module wraps;
  - a source file is not listed in its module's CMakeLists.txt, or a CMakeLists.txt globs;
  - a file of a window module (app, itemeditor, feedsettings, editors, preview, widgets) reaches a
    global service, runs a nested event loop itself (see WIDGET_CALLS) or writes the model (a writer of
    the generated accessors, keyed setValue or a context's save on a model object, saveLibrary(), a
    delete; see ModelWrites) and is not on scripts/layout-allow-list.txt, or a file on that list no
    longer does so.
Warns, without failing, about functions longer than about 150 lines (a brace-matching guess).

Usage: scripts/check-layout.py [--root DIR] [--qt-headers DIR] [--self-test] [--print-allow-list]
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

# Layers, lowest first; a module may include modules of a lower rank, and others of its own rank that
# never lead back to it (no circle, of any length). Entities (model outside feedxml/) sit below the
# feed XML layer. The headless cores of the windows come in the order of their windows, and so do
# the windows above them; a module not built yet is simply absent from the tree.
LAYERS = [
    ["platform/foundation"],
    ["platform/*"],
    ["interchange"],
    ["corvantine"],
    ["text"],
    ["model"],
    ["model/feedxml"],
    ["library"],
    ["retrieval", "connections"],
    ["publishing"],
    ["weblog"],
    ["cloud", "legacyimport"],
    ["useroperations"],
    ["editorscore"],
    ["feedsettingscore", "previewcore"],
    ["itemeditorcore"],
    ["automation"],
    ["appcore"],
    ["widgets"],
    ["editors"],
    ["feedsettings", "preview"],
    ["itemeditor"],
    ["app"],
]
LAYER_RANKS = {module: rank for rank, modules in enumerate(LAYERS) for module in modules}
# Their own executables, built on the platform modules and interchange only (nivoloctl on Qt alone).
PLATFORM_ONLY_MODULES = {"sharlet", "crashlet", "nivoloctl"}
# The user interface; Sharlet's and Crashlet's own code is their window.
WIDGET_MODULES = {"widgets", "editors", "feedsettings", "preview", "itemeditor", "app", "sharlet", "crashlet"}
# What a headless module's link line must not name: Qt Widgets (and Qt's other *Widgets modules).
WIDGETS_LINK = re.compile(r"^Qt6?::\w*Widgets$")

# Each wrapped C library: how its headers are included, its CMake targets, and its owners.
C_LIBRARIES = [
    ("SQLite", r"sqlite3(ext)?\.h", ["PkgConfig::SQLITE3"], {"platform/store", "platform/cloudkit"}),
    ("libxml2", r"libxml/", ["PkgConfig::LIBXML2"], {"platform/xml"}),
    ("libplist", r"plist/", ["PkgConfig::LIBPLIST"], {"platform/plist"}),
    ("libsecret", r"libsecret/", ["PkgConfig::LIBSECRET"], {"platform/keychain"}),
    ("libcurl", r"curl/", ["PkgConfig::LIBCURL", "CURL::libcurl"], {"platform/net"}),
    ("OpenSSL", r"openssl/", ["OpenSSL::Crypto", "OpenSSL::SSL"], {"platform/crypto"}),
    ("libsodium", r"sodium(\.h|/)", ["PkgConfig::LIBSODIUM"], {"platform/crypto"}),
    ("FFmpeg", r"lib(avformat|avcodec|avutil|avfilter|avdevice|swresample|swscale)/", ["PkgConfig::FFMPEG"],
     {"platform/media"}),
    ("TagLib", r"taglib/", ["PkgConfig::TAGLIB"], {"platform/media"}),
    ("libpq", r"(libpq-fe\.h|libpq/|postgresql/)", ["PkgConfig::LIBPQ", "PostgreSQL::PostgreSQL"],
     {"platform/cloudkit"}),
    ("libssh2", r"libssh2", ["PkgConfig::LIBSSH2"], {"connections"}),
    ("ICU", r"unicode/", ["PkgConfig::ICU"], {"text"}),
    ("cmark", r"cmark", ["PkgConfig::LIBCMARK"], {"text"}),
    ("libphonenumber", r"phonenumbers/", ["Phonenumber::Phonenumber"], {"text"}),
    ("Enchant 2", r"enchant(-2)?(\.h|/)", ["PkgConfig::ENCHANT"], {"platform/spelling"}),
    ("Qt WebEngine", r"(QtWebEngine\w*/|QWebEngine)",
     ["Qt6::WebEngineWidgets", "Qt6::WebEngineCore", "Qt::WebEngineWidgets", "Qt::WebEngineCore"], {"preview"}),
    ("Qt Multimedia", r"(QtMultimedia\w*/|QMedia|QAudio|QVideo|QSound)",
     ["Qt6::Multimedia", "Qt6::MultimediaWidgets", "Qt::Multimedia", "Qt::MultimediaWidgets"], {"preview"}),
]

SOURCE_SUFFIXES = {".c", ".cpp", ".h", ".hpp", ".qrc", ".ui"}
CODE_SUFFIXES = {".c", ".cpp", ".h", ".hpp"}
INCLUDE_PATTERN = re.compile(r'^[ \t]*#[ \t]*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)
FUNCTION_LINE_LIMIT = 150


def module_of(path):
    """The module a path under src/ (relative, with '/') belongs to, or None."""
    parts = path.split("/")
    if parts[0] == "platform":
        return "platform/" + parts[1] if len(parts) > 2 else None
    if parts[0] == "model" and len(parts) > 2 and parts[1] == "feedxml":
        return "model/feedxml"
    return parts[0] if len(parts) > 1 else None


def rank_of(module):
    if module in LAYER_RANKS:
        return LAYER_RANKS[module]
    if module.startswith("platform/"):
        return LAYER_RANKS["platform/*"]
    return None


def top_module(module):
    """The CMake module (model/feedxml belongs to model)."""
    return "model" if module == "model/feedxml" else module


class Report:
    def __init__(self):
        self.errors = []
        self.warnings = []

    def error(self, where, message):
        self.errors.append(f"{where}: {message}")

    def warn(self, where, message):
        self.warnings.append(f"{where}: {message}")


def source_files(src):
    for path in sorted(src.rglob("*")):
        if path.is_file() and path.suffix in SOURCE_SUFFIXES:
            yield path


def widget_headers(qt_headers):
    """The headers of Qt Widgets (and the other *Widgets modules), as they can be included."""
    names = set()
    for module_dir in sorted(qt_headers.glob("Qt*Widgets")):
        names.add(module_dir.name)
        for header in module_dir.iterdir():
            if not header.is_file():
                continue
            names.add(header.name)
            names.add(module_dir.name + "/" + header.name)
    return names


def included_module(src, form, target):
    """The module an include of ours (always a path from src/) points into, or None."""
    if form == '"' or (src / target).is_file():
        return module_of(target)
    return None


def check_include(report, where, module, form, target, known_modules, widgets, edges):
    widget_module = top_module(module).split("/")[0] in WIDGET_MODULES
    if form == "<" and not widget_module and target in widgets:
        report.error(where, f"headless module {top_module(module)} includes Qt Widgets <{target}>")
    for name, pattern, _, owners in C_LIBRARIES:
        if form == "<" and re.match(pattern, target) and top_module(module) not in owners:
            report.error(where, f"{name} header <{target}> outside its owner ({', '.join(sorted(owners))})")
    target_module = included_module(known_modules["src"], form, target)
    if target_module is None or target_module == module or target_module not in known_modules["all"]:
        return
    edges.setdefault((module, target_module), where)
    if module in PLATFORM_ONLY_MODULES:
        if not target_module.startswith("platform/") and target_module != "interchange":
            report.error(where, f"{module} includes {target} (it builds on platform modules and interchange only)")
        return
    source_rank, target_rank = rank_of(module), rank_of(target_module)
    if target_rank is None:
        report.error(where, f"{module} includes {target}: nothing may include {target_module}")
    elif source_rank is not None and target_rank > source_rank:
        report.error(where, f"{module} includes {target}: {target_module} is a layer above")


def strongly_connected_components(nodes, successors):
    """Tarjan's components of the graph, each a sorted list; iterative, so depth is no limit."""
    index_of, low, on_stack, stack, components, counter = {}, {}, set(), [], [], [0]
    for root in sorted(nodes):
        if root in index_of:
            continue
        work = [(root, iter(sorted(successors.get(root, ()))))]
        index_of[root] = low[root] = counter[0]
        counter[0] += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index_of:
                    index_of[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(successors.get(child, ())))))
                elif child in on_stack:
                    low[node] = min(low[node], index_of[child])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index_of[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                components.append(sorted(component))
    return components


def check_cycles(report, edges):
    """No circle of modules, of any length. An include up the layers is reported already, so the
    circles looked for are those the rank rule lets through: among modules of one rank."""
    successors = {}
    for source, target in edges:
        source_rank, target_rank = rank_of(source), rank_of(target)
        if source_rank is not None and target_rank is not None and target_rank <= source_rank:
            successors.setdefault(source, set()).add(target)
    nodes = set(successors) | {target for targets in successors.values() for target in targets}
    for component in strongly_connected_components(nodes, successors):
        if len(component) < 2:
            continue
        members = set(component)
        steps = [f"{source} -> {target} ({edges[(source, target)]})" for source, target in sorted(edges)
                 if source in members and target in members and target in successors.get(source, ())]
        report.error(f"src/{component[0]}", f"modules {', '.join(component)} include each other in a circle: "
                                            + "; ".join(steps))


def check_includes(report, src, qt_headers):
    widgets = widget_headers(qt_headers)
    modules = {module_of(str(path.relative_to(src))) for path in source_files(src)} - {None}
    known = {"src": src, "all": modules}
    for module in sorted(modules):
        if rank_of(module) is None and module not in PLATFORM_ONLY_MODULES:
            report.error(f"src/{module}", "is not in the layer table of scripts/check-layout.py: give it its place")
    edges = {}
    for path in source_files(src):
        relative = str(path.relative_to(src))
        module = module_of(relative)
        if module is None or path.suffix not in CODE_SUFFIXES:
            continue
        text = path.read_text(errors="replace")
        for match in INCLUDE_PATTERN.finditer(text):
            line = text.count("\n", 0, match.start()) + 1
            check_include(report, f"src/{relative}:{line}", module, match.group(1), match.group(2), known, widgets,
                          edges)
    check_cycles(report, edges)


def cmake_tokens(text):
    text = re.sub(r"#[^\n]*", " ", text)
    return re.findall(r'"[^"]*"|[^\s()"]+|[()]', text)


def cmake_calls(text, command):
    """The argument lists of each call of `command` (case-insensitive), as tokens."""
    tokens = cmake_tokens(text)
    calls = []
    for index, token in enumerate(tokens):
        if token.lower() == command and index + 1 < len(tokens) and tokens[index + 1] == "(":
            depth, arguments = 0, []
            for argument in tokens[index + 1:]:
                depth += {"(": 1, ")": -1}.get(argument, 0)
                if depth == 0:
                    break
                if argument not in "()":
                    arguments.append(argument.strip('"'))
            calls.append(arguments)
    return calls


def check_links(report, where, module, text):
    sections = {"nivolo_module": ("PUBLIC", "PRIVATE", "SOURCES", "NAME"),
                "target_link_libraries": ("PUBLIC", "PRIVATE", "INTERFACE")}
    headless = module.split("/")[0] not in WIDGET_MODULES
    widget_targets = {"nvl_" + name for name in WIDGET_MODULES} | {"nivolo_app"}
    for command, keywords in sections.items():
        for arguments in cmake_calls(text, command):
            section = None
            for argument in arguments:
                if argument in keywords:
                    section = argument
                    continue
                if headless and section != "SOURCES" and (WIDGETS_LINK.match(argument) or argument in widget_targets):
                    report.error(where, f"headless module {module} links {argument} (Qt Widgets)")
                for name, _, targets, owners in C_LIBRARIES:
                    if argument not in targets:
                        continue
                    if module not in owners:
                        report.error(where, f"{module} links {argument} ({name} belongs to {', '.join(sorted(owners))})")
                    elif section != "PRIVATE":
                        report.error(where, f"{module} links {argument} {section or 'without PRIVATE'}, "
                                            "not PRIVATE: its headers would reach the modules above")


def check_cmake(report, src):
    lists = {path.parent: path for path in src.rglob("CMakeLists.txt")}
    for path in lists.values():
        text = path.read_text(errors="replace")
        where = str(path.relative_to(src.parent))
        if re.search(r"\bfile\s*\(\s*GLOB", text, re.IGNORECASE):
            report.error(where, "globs its sources; list them")
        if path.parent != src:
            check_links(report, where, str(path.parent.relative_to(src)), text)
    listed = {directory: set(cmake_tokens(path.read_text(errors="replace"))) for directory, path in lists.items()}
    for path in source_files(src):
        owner = next((parent for parent in path.parents if parent in lists and parent != src), None)
        relative = str(path.relative_to(src))
        if owner is None:
            report.error(f"src/{relative}", "is in no module (no CMakeLists.txt above it)")
            continue
        name = str(path.relative_to(owner))
        if not ({name, '"' + name + '"'} & listed[owner]):
            report.error(f"src/{relative}", f"is not listed in src/{owner.relative_to(src)}/CMakeLists.txt")


def strip_code(text):
    """Text with comments, literals and preprocessor lines blanked, newlines kept."""
    pattern = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(\\.|[^"\\\n])*"|\'(\\.|[^\'\\\n])*\'|'
                         r"^[ \t]*#(\\\n|[^\n])*", re.DOTALL | re.MULTILINE)
    return pattern.sub(lambda match: re.sub(r"[^\n]", " ", match.group(0)), text)


def constructor_colon(head):
    """Where a constructor's member initializers start in a function head, or -1."""
    for match in re.finditer(r"(?<!:):(?!:)", head):
        if ")" in head[:match.start()]:
            return match.start()
    return -1


def function_name(head):
    """The name before the parameter list of a function head, or None."""
    colon = constructor_colon(head)
    head = head[:colon] if colon >= 0 else head
    depth, end = 0, None
    for index in range(len(head) - 1, -1, -1):
        if head[index] == ")":
            end = index if depth == 0 and end is None else end
            depth += 1
        elif head[index] == "(":
            depth -= 1
            if depth == 0 and end is not None:
                name = re.search(r"([~\w:<>=!+\-*/&|\[\]]+)\s*$", head[:index])
                return name.group(1) if name else None
    return None


FUNCTION_HEAD_END = re.compile(r"\)\s*((const|noexcept|override|final|mutable|volatile|&&?|->[\w:<>,\s*&]+)\s*)*$")


def brace_kind(head):
    """What a brace at namespace or class level opens: scope, function, initializer (in a head) or block."""
    if re.search(r"\b(namespace|class|struct|union|enum|extern)\b", head):
        return "scope"
    if constructor_colon(head) >= 0:
        return "initializer" if re.search(r"[\w>]\s*$", head) else "function"
    if FUNCTION_HEAD_END.search(head) and "=" not in head.split("(")[0]:
        return "function"
    return "block"


def matching_brace(code, index):
    depth = 0
    while index < len(code):
        depth += {"{": 1, "}": -1}.get(code[index], 0)
        if depth == 0:
            break
        index += 1
    return index


def long_functions(text):
    """(line, name, lines) of every function body longer than the limit: a brace-matching guess."""
    return [(line, name, lines) for line, name, lines in function_definitions(text) if lines > FUNCTION_LINE_LIMIT]


def function_definitions(text):
    """(line, name, lines) of every function body at namespace level: a brace-matching guess."""
    code = strip_code(text)
    found, stack, head_start, index = [], [], 0, 0
    while index < len(code):
        character = code[index]
        if character == "{":
            head = code[head_start:index]
            kind = brace_kind(head) if all(open_kind == "scope" for open_kind, _, _ in stack) else "block"
            if kind == "initializer":
                index = matching_brace(code, index) + 1
                continue
            start = head_start + len(head) - len(head.lstrip())
            stack.append((kind, start, function_name(head) if kind == "function" else None))
        elif character == "}" and stack:
            kind, start, name = stack.pop()
            lines = code.count("\n", start, index) + 1
            if kind == "function" and all(open_kind == "scope" for open_kind, _, _ in stack):
                found.append((code.count("\n", 0, start) + 1, name, lines))
        if character in "{};":
            head_start = index + 1
        index += 1
    return found


def check_function_lengths(report, src):
    for path in source_files(src):
        if path.suffix not in CODE_SUFFIXES:
            continue
        for line, name, lines in long_functions(path.read_text(errors="replace")):
            report.warn(f"src/{path.relative_to(src)}:{line}",
                        f"{name or 'a function'} is {lines} lines long (split it by its steps past ~{FUNCTION_LINE_LIMIT})")


CLASS_PATTERN = re.compile(r"(?<!enum )\b(?:class|struct)\s+(?:[A-Z_][A-Z0-9_]*\s+)*(\w+)\s*(?:final\s*)?"
                           r"(?::[^;{}()]*)?\{")


def declared_classes(src):
    """Each class or struct defined (not only declared) under src/: its name and the modules defining it."""
    classes = {}
    for path in source_files(src):
        module = module_of(str(path.relative_to(src)))
        if module is None or path.suffix not in CODE_SUFFIXES:
            continue
        for match in CLASS_PATTERN.finditer(strip_code(path.read_text(errors="replace"))):
            classes.setdefault(match.group(1), set()).add(module)
    return classes


def member_class(name):
    """The class a qualified function name is a member of (`nvl::Feed<T>::read` gives Feed), or None."""
    if not name or "::" not in name:
        return None
    qualifier = re.sub(r"<[^<>]*>", "", name.rsplit("::", 1)[0].lstrip(":"))
    return qualifier.rsplit("::", 1)[-1] or None


def check_member_folders(report, src):
    """A class's member functions are defined in its own module's folder (nested namespaces, whose
    functions look alike, are no class and pass)."""
    classes = declared_classes(src)
    for path in source_files(src):
        relative = str(path.relative_to(src))
        module = module_of(relative)
        if module is None or path.suffix not in CODE_SUFFIXES:
            continue
        for line, name, _ in function_definitions(path.read_text(errors="replace")):
            owners = classes.get(member_class(name))
            if owners and module not in owners:
                report.error(f"src/{relative}:{line}", f"{name} is a member of a class of "
                                                       f"{', '.join(sorted(owners))}: define it there")


# The window modules whose files keep layout and forward what a person does: they hand writes of the
# model, global services and questions to their pane's editor. Sharlet and Crashlet are programs of
# their own and not among them.
WINDOW_MODULES = {"widgets", "editors", "feedsettings", "preview", "itemeditor", "app"}
ALLOW_LIST = "scripts/layout-allow-list.txt"
ALLOW_LIST_HEADER = """\
# Files of the window modules that still make a call the layout check refuses there (global defaults
# or notification centre, UndoGroup, registerUndo, message boxes built outside widgets/Alert, nested
# exec() and event loops, operation queues of their own) or write the model (a setter of the model's
# accessors, keyed setValue on a model object, saveLibrary(), ManagedObjectContext::save(), deleteObject).
# This list only shrinks: move the call into the pane's editor and take the file off. A file that no
# longer makes such a call must leave the list (the check fails on it).
# Sorted, one path a line; `scripts/check-layout.py --print-allow-list` prints it as exact today.
"""
_DIALOG_INSTEAD = "open() the dialog or menu with a completion (QDialog::finished, QMenu::popup and triggered)"
_UNDO_INSTEAD = "one undo step is a useroperations function or an operation of the pane's editor"
# Each refused call: what it is called in the refusal, its pattern in code without comments and
# literals, and where the code goes instead.
WIDGET_CALLS = [
    ("standardUserDefaults()", re.compile(r"\bstandardUserDefaults\b"),
     "read EditorServices::defaults, the defaults the window is handed; a write goes into the pane's editor"),
    ("NotificationCenter::defaultCenter()", re.compile(r"\bNotificationCenter\s*::\s*defaultCenter\b"),
     "observe through EditorServices::notifications, in the pane's editor"),
    ("UndoGroup", re.compile(r"\bUndoGroup\b"), _UNDO_INSTEAD),
    ("registerUndo(", re.compile(r"\bregisterUndo\s*\("), _UNDO_INSTEAD),
    # Building a box, asking one of its questions or naming its buttons; the box Alert::show answers
    # may be passed on by pointer.
    ("QMessageBox", re.compile(r"\bQMessageBox\b(?!\s*[*&]|\s*;|\s*>)"),
     "alerts go through UserInteraction::showAlert or widgets/Alert"),
    ("exec()", re.compile(r"(?:\b(\w+)\s*(?:\.|->)\s*|\b)exec\s*\("), _DIALOG_INSTEAD + ", not a nested event loop"),
    ("QEventLoop", re.compile(r"\bQEventLoop\b"), _DIALOG_INSTEAD + ", not a nested event loop"),
    ("runApplicationModal", re.compile(r"\brunApplicationModal\b"), _DIALOG_INSTEAD + ", not an application-modal loop"),
    ("an operation queue of its own",
     re.compile(r"\bnew\s+(?:\w+::)*OperationQueue\b|\bmake_(?:unique|shared)\s*<\s*(?:\w+::)*OperationQueue\s*>|"
                r"\b(?:unique|shared)_ptr\s*<\s*(?:\w+::)*OperationQueue\s*>|\bOperationQueue\s+\w+\s*[;({=]"),
     "operations run on EditorServices::queue, through the pane's editor"),
]


def allowed_exec(relative, code, match):
    """Whether an exec( is one that has no asynchronous form, or is no nested loop: a drag (Qt runs
    it until the drop) or the application's own main loop at the end of main()."""
    receiver = match.group(1)
    if receiver is None:
        return False
    name = re.escape(receiver)
    if re.search(rf"\bQDrag\s*\*\s*{name}\b|\b{name}\s*=\s*new\s+QDrag\b", code):
        return True
    return relative == "src/app/main.cpp" and re.search(rf"\b\w*Application\s+{name}\s*[({{]", code) is not None


_WRITE_INSTEAD = ("a write of the model is a useroperations function or an operation of the pane's editor "
                  "(FieldBinding for a bound field)")
MODEL_FILES = "resources/model/*.model.json"
GENERATOR = "tools/generate_model_accessors.py"
CPP_KEYWORDS = {"return", "delete", "case", "else", "new", "throw", "co_return", "co_yield", "sizeof", "typename",
                "using", "goto", "not", "and", "or"}
# What a declared type is, reduced to its last name: nvl::ManagedObjectContext, QPointer<NVLFeed>,
# std::unique_ptr<nvl::ManagedObjectContext>.
TYPE_NAME = r"(?:[A-Za-z_]\w*::)*([A-Za-z_]\w*)(?:\s*<\s*(?:const\s+)?(?:[A-Za-z_]\w*::)*([A-Za-z_]\w*)\s*\*?\s*>)?"


def load_generator(root):
    """The model accessor generator of the tree, as a module: its own naming of the writers."""
    import importlib.util
    spec = importlib.util.spec_from_file_location("generate_model_accessors", root / GENERATOR)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class ModelWrites:
    """What a write of the model looks like in code: the writers the generated accessor classes have,
    keyed setValue and save of a context on an object whose type is known to be of the model, saveLibrary()
    and the deletes. A writer name that another class declares too (setText, setTitle) counts only on a
    receiver whose type is a model class: a variable declared so, or a getter answering one."""

    def __init__(self, root, qt_headers):
        generator = load_generator(root)
        self.model_types = {"ManagedObject"}
        self.writers = set()
        self.getters = set()  # no-argument functions answering a model object
        self.many_getters = set()  # functions answering a list of model objects
        self.context_getters = set()
        for path in sorted(root.glob(MODEL_FILES)):
            model, entities, _ = generator.load(str(path))
            if model.get("baseClass"):
                self.model_types.add(model["baseClass"])
            for entity in entities:
                self.model_types.add(entity.class_name)
                self.writers.update(generator.writer_names(entity))
                for relationship in entity.relationships:
                    (self.many_getters if relationship.get("toMany") else self.getters).add(relationship["name"])
        types = "|".join(sorted(self.model_types | {"ManagedObjectContext"}))
        answering = re.compile(rf"\b(?:nvl::)?({types})\s*[*&]\s*(?:const\s*)?(\w+)\s*\(\s*\)")
        declared_elsewhere = re.compile(r"\bvoid\s+(?:\w+::)*(\w+)\s*\(")
        others = set()
        src = root / "src"
        for path in source_files(src):
            if path.suffix not in CODE_SUFFIXES:
                continue
            text = strip_code(path.read_text(errors="replace"))
            for match in answering.finditer(text):
                (self.context_getters if match.group(1) == "ManagedObjectContext" else self.getters).add(match.group(2))
            if module_of(str(path.relative_to(src))) not in ("model", "model/feedxml"):
                others.update(declared_elsewhere.findall(text))
        if qt_headers is not None:
            for header in qt_headers.glob("Qt*/q*.h"):
                others.update(declared_elsewhere.findall(header.read_text(errors="replace")))
        self.shared_writers = self.writers & others
        self.pattern = re.compile(r"(\.|->)\s*(" + "|".join(sorted(self.writers | {"setValue", "save"}))
                                  + r")\s*\(|\b(?:m_)?(saveLibrary)\s*\(|\b(deleteObjects?)\s*\(")

    def type_kind(self, outer, inner):
        """'model', 'context' or None for a declared type (its last name, and the one in angle brackets)."""
        for name in (inner, outer):
            if name in self.model_types:
                return "model"
            if name == "ManagedObjectContext":
                return "context"
        return None

    def call_kind(self, code, end):
        """What the call whose ')' is at code[end - 1] answers, or None."""
        depth, index = 0, end - 1
        while index >= 0:
            depth += {")": 1, "(": -1}.get(code[index], 0)
            if depth == 0:
                break
            index -= 1
        head = code[:index]
        arguments = code[index + 1:end - 1].strip()
        template = re.search(r"\b\w+\s*<\s*(?:const\s+)?" + TYPE_NAME + r"\s*\*?\s*>\s*$", head)
        if template:
            return self.type_kind(template.group(1), template.group(2))
        name = re.search(r"\b(\w+)\s*$", head)
        if not name or arguments:
            return None
        if name.group(1) in self.context_getters:
            return "context"
        return "model" if name.group(1) in self.getters else None

    def variable_kind(self, code, variable, end, header):
        """What the variable's nearest declaration before end (else in the class's header) says it is."""
        name = re.escape(variable)
        # A pointer or a reference; "a && b" is no declaration.
        declaration = re.compile(rf"(?<![\w.>:])(?:const\s+)?{TYPE_NAME}\s*(?:const\s*)?(?:\*+\s*&?|&(?!&))?\s*(?:const\s+)?"
                                 rf"\b{name}\b\s*(?=[=;,)\[{{:(])")
        for text, limit in ((code, end), (header, len(header))):
            found = [match for match in declaration.finditer(text, 0, limit)
                     if match.group(1) not in CPP_KEYWORDS]
            if not found:
                continue
            last = found[-1]
            if last.group(1) != "auto":
                return self.type_kind(last.group(1), last.group(2))
            rest = text[last.end():]
            each = re.match(r"\s*:\s*([^;{]*?)\)\s*\{", rest)
            if each:
                many = re.search(r"\b(\w+)\s*\(\s*\)\s*$", each.group(1))
                return "model" if many and many.group(1) in self.many_getters else None
            initial = re.match(r"\s*=\s*([^;]*)", rest)
            if not initial:
                return None
            # A cast to a model type anywhere in it ("found ? dynamic_cast<NVLServer*>(*found) : nullptr").
            for cast in re.finditer(r"\b(?:dynamic_cast|static_cast|qobject_cast|qSharedPointerCast)\s*<\s*(?:const\s+)?"
                                    + TYPE_NAME + r"\s*\*?\s*>", initial.group(1)):
                if self.type_kind(cast.group(1), cast.group(2)) == "model":
                    return "model"
            return self.expression_kind(initial.group(1).rstrip(), len(initial.group(1).rstrip()), header)
        return None

    def expression_kind(self, code, end, header):
        """What the expression ending at code[end] is (a variable, a member through this, or a call)."""
        head = code[:end].rstrip()
        if head.endswith(")"):
            return self.call_kind(head, len(head))
        variable = re.search(r"(?:\bthis\s*->\s*)?\b([A-Za-z_]\w*)$", head)
        return self.variable_kind(code, variable.group(1), variable.start(1), header) if variable else None

    def writes(self, code, header):
        """(line, call) of each write of the model in the code."""
        found = []
        for match in self.pattern.finditer(code):
            line = code.count("\n", 0, match.start()) + 1
            if match.group(3) or match.group(4):
                before = code[:match.start()].rstrip()
                # A declaration or definition of a function so named (after its type, or its class's
                # name after a type) is no call.
                declared = re.search(r"(?:\w|(?<!-)>|[*&]|[\w>*&]\s+\w+\s*::)$", before) and \
                    not re.search(r"\b(?:return|co_await|co_return)$", before)
                # The library's save takes no arguments: a member initialized with a save function is no save.
                initialized = match.group(3) and not re.match(r"\s*\)", code[match.end():])
                if not declared and not initialized:
                    found.append((line, (match.group(3) or "deleteObject") + "("))
                continue
            name = match.group(2)
            kind = self.expression_kind(code, match.start(), header)
            if name == "save":
                if kind == "context":
                    found.append((line, "ManagedObjectContext::save()"))
            elif name == "setValue":
                if kind == "model":
                    found.append((line, "setValue( on a model object"))
            elif kind == "model" or name not in self.shared_writers:
                found.append((line, name + "("))
        return found


def widget_calls(relative, text, model_writes=None, header=""):
    """(line, call, instead) of each refused call in a window module's file."""
    code = strip_code(text)
    found = []
    if model_writes is not None:
        found += [(line, call, _WRITE_INSTEAD) for line, call in model_writes.writes(code, strip_code(header))]
    for call, pattern, instead in WIDGET_CALLS:
        if call == "QMessageBox" and relative.startswith("src/widgets/Alert."):
            continue
        for match in pattern.finditer(code):
            if call == "exec()" and allowed_exec(relative, code, match):
                continue
            found.append((code.count("\n", 0, match.start()) + 1, call, instead))
    return sorted(set(found))


def files_with_widget_calls(root, qt_headers):
    """Each file of the window modules (relative to root) with its refused calls."""
    src = root / "src"
    model_writes = ModelWrites(root, qt_headers)
    calls = {}
    for path in source_files(src):
        module = module_of(str(path.relative_to(src)))
        if module is None or module.split("/")[0] not in WINDOW_MODULES or path.suffix not in CODE_SUFFIXES:
            continue
        relative = str(path.relative_to(root))
        header = path.with_suffix(".h")
        found = widget_calls(relative, path.read_text(errors="replace"), model_writes,
                             header.read_text(errors="replace") if header != path and header.is_file() else "")
        if found:
            calls[relative] = found
    return calls


def read_allow_list(report, root):
    """The paths on the allow-list; a list out of order or with a path twice is reported."""
    path = root / ALLOW_LIST
    if not path.is_file():
        return []
    entries = [line.strip() for line in path.read_text().splitlines()
               if line.strip() and not line.lstrip().startswith("#")]
    if entries != sorted(set(entries)):
        report.error(ALLOW_LIST, "is not sorted or names a path twice (print it with --print-allow-list)")
    return entries


def check_widget_calls(report, root, qt_headers):
    calls = files_with_widget_calls(root, qt_headers)
    allowed = read_allow_list(report, root)
    for relative, found in sorted(calls.items()):
        if relative in allowed:
            continue
        for line, call, instead in found:
            report.error(f"{relative}:{line}", f"{call} in a window module: {instead}")
    for relative in allowed:
        if not (root / relative).is_file():
            report.error(ALLOW_LIST, f"names {relative}, which no longer exists: take it off")
        elif relative not in calls:
            report.error(ALLOW_LIST, f"names {relative}, which no longer makes a refused call: take it off")


def allow_list_text(root, qt_headers):
    return ALLOW_LIST_HEADER + "".join(relative + "\n" for relative in sorted(files_with_widget_calls(root, qt_headers)))


def qt_headers_folder():
    for command in (["qtpaths6", "--query", "QT_INSTALL_HEADERS"], ["qmake6", "-query", "QT_INSTALL_HEADERS"]):
        if shutil.which(command[0]):
            result = subprocess.run(command, capture_output=True, text=True)
            folder = Path(result.stdout.strip())
            if result.returncode == 0 and (folder / "QtWidgets").is_dir():
                return folder
    return None


def check(root, qt_headers, quiet_warnings=False):
    report = Report()
    src = root / "src"
    check_includes(report, src, qt_headers)
    check_member_folders(report, src)
    check_cmake(report, src)
    check_widget_calls(report, root, qt_headers)
    if not quiet_warnings:
        check_function_lengths(report, src)
    return report


SELF_TEST_BASE = {
    "src/CMakeLists.txt": "add_subdirectory(platform/foundation)\n",
    "src/platform/foundation/CMakeLists.txt": "nivolo_module(NAME foundation SOURCES Error.cpp Error.h)\n",
    "src/platform/foundation/Error.h": "#pragma once\n#include <QString>\n",
    "src/platform/foundation/Error.cpp": '#include "platform/foundation/Error.h"\n',
    "src/platform/xml/CMakeLists.txt": "nivolo_module(NAME xml PRIVATE PkgConfig::LIBXML2 SOURCES XMLTree.cpp)\n",
    "src/platform/xml/XMLTree.cpp": '#include "platform/foundation/Error.h"\n#include <libxml/tree.h>\n',
    "src/model/CMakeLists.txt": "nivolo_module(NAME model SOURCES NVLFeed.cpp feedxml/Reader.cpp)\n",
    "src/model/NVLFeed.cpp": '#include "platform/foundation/Error.h"\n',
    "src/model/feedxml/Reader.cpp": '#include "model/NVLFeed.h"\n',
    "src/app/CMakeLists.txt": "add_executable(nivolo main.cpp)\n",
    "src/app/main.cpp": '#include "model/NVLFeed.h"\n#include <QApplication>\n',
    # A feed of items; the generator beside it (copied in by the self-test) names their writers.
    "resources/model/Fixture.model.json": json.dumps({"name": "Fixture", "entities": [
        {"name": "Feed", "className": "NVLFeed", "attributes": [{"name": "title", "type": "string"}],
         "relationships": [{"name": "items", "destination": "FeedItem", "toMany": True, "ordered": True}]},
        {"name": "FeedItem", "className": "NVLFeedItem",
         "attributes": [{"name": "title", "type": "string"}, {"name": "isDraft", "type": "boolean"}],
         "relationships": [{"name": "feed", "destination": "Feed"}]}]}),
}
SELF_TEST_CASES = [
    ("entity includes feedxml", {"src/model/NVLFeed.cpp": '#include "model/feedxml/Reader.h"\n'}, "a layer above"),
    ("platform includes model", {"src/platform/foundation/Error.cpp": '#include "model/NVLFeed.h"\n'},
     "a layer above"),
    ("module outside the layer table", {"src/gadgets/CMakeLists.txt": "nivolo_module(NAME gadgets SOURCES A.cpp)\n",
                                        "src/gadgets/A.cpp": "\n"}, "layer table"),
    ("headless module includes a widget", {"src/model/NVLFeed.cpp": "#include <QDialog>\n"}, "Qt Widgets"),
    ("C library outside its owner", {"src/model/NVLFeed.cpp": "#include <libxml/parser.h>\n"}, "outside its owner"),
    ("C library linked publicly",
     {"src/platform/xml/CMakeLists.txt": "nivolo_module(NAME xml PUBLIC PkgConfig::LIBXML2 SOURCES XMLTree.cpp)\n"},
     "not PRIVATE"),
    ("C library linked by another module",
     {"src/model/CMakeLists.txt": "nivolo_module(NAME model PRIVATE PkgConfig::LIBXML2 SOURCES NVLFeed.cpp "
                                  "feedxml/Reader.cpp)\n"}, "belongs to"),
    ("source not listed", {"src/model/NVLFolder.cpp": "\n"}, "is not listed"),
    ("globbed sources", {"src/app/CMakeLists.txt": "file(GLOB sources *.cpp)\nadd_executable(nivolo main.cpp)\n"},
     "globs"),
    ("two modules include each other",
     {"src/platform/plist/CMakeLists.txt": "nivolo_module(NAME plist SOURCES Plist.cpp)\n",
      "src/platform/plist/Plist.cpp": '#include "platform/xml/XMLTree.h"\n',
      "src/platform/xml/XMLTree.cpp": '#include "platform/plist/Plist.h"\n'}, "include each other"),
    ("three modules of one rank in a circle",
     {"src/platform/plist/CMakeLists.txt": "nivolo_module(NAME plist SOURCES Plist.cpp)\n",
      "src/platform/plist/Plist.cpp": '#include "platform/net/Session.h"\n',
      "src/platform/net/CMakeLists.txt": "nivolo_module(NAME net SOURCES Session.cpp)\n",
      "src/platform/net/Session.cpp": '#include "platform/xml/XMLTree.h"\n',
      "src/platform/xml/XMLTree.cpp": '#include "platform/plist/Plist.h"\n'}, "platform/net, platform/plist, "
                                                                              "platform/xml include each other in a circle"),
    ("headless module links Qt Widgets",
     {"src/model/CMakeLists.txt": "nivolo_module(NAME model PUBLIC Qt6::Widgets SOURCES NVLFeed.cpp "
                                  "feedxml/Reader.cpp)\n"}, "links Qt6::Widgets"),
    ("member defined in another module's folder",
     {"src/model/NVLFeed.h": "#pragma once\nclass NVLFeed final {\npublic:\n    void read();\n};\n",
      "src/model/CMakeLists.txt": "nivolo_module(NAME model SOURCES NVLFeed.cpp NVLFeed.h feedxml/Reader.cpp)\n",
      "src/model/feedxml/Reader.cpp": '#include "model/NVLFeed.h"\nvoid NVLFeed::read()\n{\n}\n'},
     "NVLFeed::read is a member of a class of model"),
]


def pane_tree(code, allow_list=None, path="src/app/Pane.cpp"):
    """A fixture tree with one more file of a window module, and the allow-list if one is given."""
    folder, name = path.rsplit("/", 1)
    changes = {path: code,
               f"{folder}/CMakeLists.txt": f"add_executable(nivolo main.cpp {name})\n" if folder == "src/app"
               else f"nivolo_module(NAME {folder.split('/')[-1]} SOURCES {name})\n"}
    if allow_list is not None:
        changes[ALLOW_LIST] = ALLOW_LIST_HEADER + "".join(entry + "\n" for entry in allow_list)
    return changes


def hidden(code):
    """The code in line comments, a block comment, a string and a raw string, where nothing counts."""
    line_comments = "".join(f"// {line}\n" for line in code.splitlines())
    string = '"' + code.replace("\n", " ").replace('"', '\\"') + '"'
    return f"{line_comments}/* {code} */\nconst char* s = {string};\nconst char* r = R\"x({code})x\";\n"


# One snippet of each refused call, in a window module's file.
SELF_TEST_WIDGET_CALLS = [
    ("global defaults", "void f()\n{\n    nvl::UserDefaults::standardUserDefaults().setValue(k, 1);\n}\n",
     "standardUserDefaults()"),
    ("global notification centre", "auto& c = nvl::NotificationCenter::defaultCenter();\n",
     "NotificationCenter::defaultCenter()"),
    ("an undo group", "void f()\n{\n    UndoGroup group(context, name);\n}\n", "UndoGroup"),
    ("an undo registered", "void f()\n{\n    undo->registerUndo(this, name, [] {});\n}\n", "registerUndo("),
    ("an object deleted", "void f()\n{\n    (void)context->deleteObject(item);\n}\n", "deleteObject("),
    ("objects deleted", "void f()\n{\n    (void)context->deleteObjects(items);\n}\n", "deleteObject("),
    ("a message box built", "void f()\n{\n    QMessageBox::warning(window, title, text);\n}\n", "QMessageBox"),
    ("a dialog run", "void f()\n{\n    dialog->exec();\n}\n", "exec()"),
    ("a menu run", "void f()\n{\n    menu.exec(position);\n}\n", "exec()"),
    ("a dialog running itself", "bool Panel::run()\n{\n    return exec() == QDialog::Accepted;\n}\n", "exec()"),
    ("an event loop", "void f()\n{\n    QEventLoop loop;\n}\n", "QEventLoop"),
    ("an application-modal run", "void f()\n{\n    runApplicationModal(&prompt);\n}\n", "runApplicationModal"),
    ("a queue as a member", "class Pane {\n    nvl::OperationQueue m_queue;\n};\n", "operation queue of its own"),
    ("a queue made with new", "Pane::Pane() : m_queue(new nvl::OperationQueue(this))\n{\n}\n",
     "operation queue of its own"),
    ("a queue made unique", "void f()\n{\n    m_queue = std::make_unique<nvl::OperationQueue>();\n}\n",
     "operation queue of its own"),
    ("a queue owned", "class Pane {\n    std::unique_ptr<nvl::OperationQueue> m_queue;\n};\n",
     "operation queue of its own"),
]
# Each write of the model, in a window module's file.
SELF_TEST_WIDGET_CALLS += [
    ("a writer no other class has", "void f(Pane* pane)\n{\n    pane->current()->setIsDraft(true);\n}\n",
     "setIsDraft("),
    ("a to-many writer", "void f(Pane* pane)\n{\n    pane->feed()->insertItemsObject(item, 0);\n}\n",
     "insertItemsObject("),
    ("a shared setter on a model variable", "void f(NVLFeedItem* item)\n{\n    item->setTitle(t);\n}\n", "setTitle("),
    ("a shared setter on a getter's object", "void f()\n{\n    m_item->feed()->setTitle(t);\n}\n", "setTitle("),
    ("a shared setter on a cast object",
     "void f()\n{\n    auto* feed = qobject_cast<NVLFeed*>(o);\n    feed->setTitle(t);\n}\n", "setTitle("),
    ("a shared setter on an object cast in a choice",
     "void f()\n{\n    if (auto* feed = o ? dynamic_cast<NVLFeed*>(o) : nullptr) {\n        feed->setTitle(t);\n    }\n}\n",
     "setTitle("),
    ("a shared setter on each object of a list",
     "void f(const NVLFeed& feed)\n{\n    for (auto* item : feed.items()) {\n        item->setTitle(t);\n    }\n}\n",
     "setTitle("),
    ("a keyed write", "void f(NVLFeed* feed)\n{\n    (void)feed->setValue(QStringLiteral(\"title\"), t);\n}\n",
     "setValue( on a model object"),
    ("the library saved", "void f()\n{\n    (void)m_hooks.saveLibrary();\n}\n", "saveLibrary("),
    ("a context saved", "void f(nvl::ManagedObjectContext* context)\n{\n    (void)context->save();\n}\n",
     "ManagedObjectContext::save()"),
]
MAIN_LOOP = "int main(int argc, char** argv)\n{\n    QApplication application(argc, argv);\n    return application.exec();\n}\n"
SELF_TEST_CASES += [(f"{name} refused", pane_tree(code), expected) for name, code, expected in SELF_TEST_WIDGET_CALLS]
SELF_TEST_CASES += [
    ("a call in the widgets module refused", pane_tree("QEventLoop loop;\n", path="src/widgets/Pane.cpp"),
     "src/widgets/Pane.cpp:1: QEventLoop in a window module"),
    ("a message box built beside Alert refused",
     pane_tree("auto* box = new QMessageBox(window);\n", path="src/widgets/AlertHelper.cpp"), "QMessageBox"),
    ("allow-list entry whose file no longer makes the call",
     pane_tree("void f()\n{\n}\n", ["src/app/Pane.cpp"]), "no longer makes a refused call"),
    ("allow-list entry whose file is gone", pane_tree("\n", ["src/app/Gone.cpp"]), "no longer exists"),
    ("allow-list out of order",
     {**pane_tree("QEventLoop loop;\n", ["src/app/main.cpp", "src/app/Pane.cpp"]), "src/app/main.cpp": "QEventLoop loop;\n"},
     "not sorted"),
    ("the application's loop outside main.cpp refused", pane_tree(MAIN_LOOP), "exec()"),
    ("a nested loop in main.cpp refused",
     {"src/app/main.cpp": MAIN_LOOP.replace("    return", "    dialog.exec();\n    return")}, "main.cpp:4: exec()"),
]
# Trees that must pass: a chain through one rank, and a namespace's functions defined elsewhere.
SELF_TEST_CLEAN_CASES = [
    *[(f"{name} on the allow-list", pane_tree(code, ["src/app/Pane.cpp"])) for name, code, _ in SELF_TEST_WIDGET_CALLS],
    *[(f"{name} in comments and literals", pane_tree(hidden(code))) for name, code, _ in SELF_TEST_WIDGET_CALLS],
    ("the application's own loop in main.cpp", {"src/app/main.cpp": MAIN_LOOP}),
    ("a drag, the box Alert answers and Alert's own box",
     {**pane_tree("class QMessageBox;\nQMessageBox* ask();\nvoid f()\n{\n    auto* drag = new QDrag(this);\n"
                  "    drag->exec(Qt::CopyAction);\n}\n"),
      "src/widgets/CMakeLists.txt": "nivolo_module(NAME widgets SOURCES Alert.cpp)\n",
      "src/widgets/Alert.cpp": "QMessageBox* show()\n{\n    return new QMessageBox(QMessageBox::Warning, t, t);\n}\n"}),
    ("model reads beside the widgets' own setters, saves and values",
     pane_tree("nvl::Result<void> saveLibrary();\nvoid f(NVLFeedItem* item, QGroupBox* box, QPainter& painter)\n{\n"
               "    box->setTitle(item->title());\n    m_label->setTitle(item->feed()->title());\n"
               "    painter.save();\n    settings.setValue(k, item->isDraft());\n    m_spin->setValue(3);\n}\n"
               "void g()\n{\n    NVLFeed* item = nullptr;\n}\nvoid h(QTreeWidgetItem* item)\n{\n"
               "    item->setTitle(t);\n}\nPane::Pane(Save save) : m_saveLibrary(std::move(save))\n{\n}\n")),
    ("the calls in a program of its own",
     {"src/sharlet/CMakeLists.txt": "add_executable(sharlet main.cpp)\n",
      "src/sharlet/main.cpp": "void f()\n{\n    dialog.exec();\n    QMessageBox::warning(w, t, t);\n}\n"}),

    ("modules of one rank in a chain",
     {"src/platform/plist/CMakeLists.txt": "nivolo_module(NAME plist SOURCES Plist.cpp)\n",
      "src/platform/plist/Plist.cpp": '#include "platform/xml/XMLTree.h"\n',
      "src/platform/net/CMakeLists.txt": "nivolo_module(NAME net SOURCES Session.cpp)\n",
      "src/platform/net/Session.cpp": '#include "platform/plist/Plist.h"\n'}),
    ("a class's members in its own folder, a namespace's functions anywhere",
     {"src/model/NVLFeed.h": "#pragma once\nnamespace Feeds {\nvoid read();\n}\nclass NVLFeed final {\n"
                             "    void read();\n};\n",
      "src/model/CMakeLists.txt": "nivolo_module(NAME model SOURCES NVLFeed.cpp NVLFeed.h feedxml/Reader.cpp)\n",
      "src/model/NVLFeed.cpp": '#include "model/NVLFeed.h"\nvoid NVLFeed::read()\n{\n}\n',
      "src/model/feedxml/Reader.cpp": '#include "model/NVLFeed.h"\nvoid Feeds::read()\n{\n}\n'}),
]


def self_test():
    """Runs the check over a small tree, clean and then with one fault at a time."""
    failures = 0
    with tempfile.TemporaryDirectory() as temporary:
        qt_headers = Path(temporary) / "qt"
        (qt_headers / "QtWidgets").mkdir(parents=True)
        for header in ("QApplication", "QDialog", "qdialog.h"):
            (qt_headers / "QtWidgets" / header).write_text("")
        (qt_headers / "QtWidgets" / "qgroupbox.h").write_text("class QGroupBox {\n    void setTitle(const QString &);\n};\n")
        base = {**SELF_TEST_BASE, GENERATOR: (Path(__file__).resolve().parent.parent / GENERATOR).read_text()}
        clean = [("clean tree", {}, None)] + [(name, changes, None) for name, changes in SELF_TEST_CLEAN_CASES]
        for name, changes, expected in clean + SELF_TEST_CASES:
            root = Path(temporary) / "tree"
            shutil.rmtree(root, ignore_errors=True)
            for relative, content in {**base, **changes}.items():
                (root / relative).parent.mkdir(parents=True, exist_ok=True)
                (root / relative).write_text(content)
            errors = check(root, qt_headers, quiet_warnings=True).errors
            passed = not errors if expected is None else len(errors) == 1 and expected in errors[0]
            print(f"{'ok' if passed else 'FAIL'}: {name}" + ("" if passed else f": {errors}"))
            failures += not passed
    long_body = "void Feed::reload(int a) const\n{\n" + "    step();\n" * 160 + "}\n"
    initializer = "Feed::Feed() : m_items{}, m_name(QString()) {\n" + "    if (a) {\n    }\n" * 60 + "}\n"
    for name, text, expected in [("long function", long_body, [(1, "Feed::reload", 163)]),
                                 ("short constructor with brace initializers", initializer, [])]:
        found = long_functions(text)
        passed = found == expected
        print(f"{'ok' if passed else 'FAIL'}: {name}" + ("" if passed else f": {found}"))
        failures += not passed
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parent.parent)
    parser.add_argument("--qt-headers", type=Path, help="Qt 6's include folder (default: asked of qtpaths6)")
    parser.add_argument("--self-test", action="store_true", help="check this script against small fixture trees")
    parser.add_argument("--print-allow-list", action="store_true",
                        help=f"print {ALLOW_LIST} as it would be exact today")
    arguments = parser.parse_args()
    if arguments.self_test:
        return self_test()
    qt_headers = arguments.qt_headers or qt_headers_folder()
    if qt_headers is None or not (qt_headers / "QtWidgets").is_dir():
        print("check-layout: Qt 6's QtWidgets include folder not found (pass --qt-headers)", file=sys.stderr)
        return 2
    if arguments.print_allow_list:
        sys.stdout.write(allow_list_text(arguments.root, qt_headers))
        return 0
    report = check(arguments.root, qt_headers)
    for warning in report.warnings:
        print(f"warning: {warning}")
    for error in report.errors:
        print(f"error: {error}")
    if report.errors:
        print(f"check-layout: {len(report.errors)} layout rule(s) broken (see DESIGN.md, section 2)")
        return 1
    print("check-layout: layout rules hold")
    return 0


if __name__ == "__main__":
    sys.exit(main())
