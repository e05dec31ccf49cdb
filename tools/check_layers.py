#!/usr/bin/env python3
"""Keeps the modules layered one way.

Reads every `#include` of the modules' sources and headers and the link lines of their
CMakeLists.txt files, and fails when a module includes or links a module above it, when an
engine area breaks one of the engine's own rules, or when OpenGL headers leak out of the
device and the context layer. Tests, benchmarks, fuzz targets and tools may use anything.

Usage: tools/check_layers.py [source root]   (default: the folder above tools/)
"""

import fnmatch
import os
import re
import sys

# Lowest first: a module may include and link only modules on its own row or a lower one.
# Modules on one row are one library in all but their folder.
#   - The GL context layer sits above the rest of the platform: the platform core never
#     includes it, while the engine's device and the host use it.
#   - The glyph engine is built into the engine's library: its fonts are scene objects
#     (FTFont derives KRT_Base and keeps KRT_BaseFont and KRT_Geometry), and the font pool
#     makes and queries them.
#   - The engine creates the usage collector's controller but not its clients: it declares
#     the client interface (KRT_IKRTCollectorClientInterface) and a maker hook, which the
#     collector client implements and the engine server installs.
#   - Playlists queue their scene and video loads with the command controller through
#     KRT_CmdInterface, declared in the engine and implemented by KRTController.
#   - The director-service client and the command channel report to the command
#     controller through the interfaces they declare (ICmdObserver, KRT_IServerInterface),
#     so they sit below the engine server.
LAYERS = [
    [("KRTPlatform", "KRTPlatform")],
    [("KRTPlatformGL", "KRTPlatform/gl")],
    [("KRTEngine", "KRTEngine"), ("TextEngine", "TextEngine")],
    [("KRTCmdClient", "KRTCmdClient")],
    [("KRTCollectorClient", "KRTCollectorClient")],
    [("KRTEngineServer", "KRTEngineServer")],
    [("KRTMac", "KRTMac")],
    [("hostkit", "hostkit")],
]

# Engine areas that include nothing else of the engine: (files, engine headers they may use).
SELF_CONTAINED = [
    ("KRTEngine/*/math/*", ["KRTEngine/*/math/*"]),
    ("KRTEngine/*/import/KRT_Token.*", ["KRTEngine/*/import/KRT_Token.h"]),
]

# The render area, and the headers of it that the rest of the system may include: the
# device interface and what it needs, the render engine, and the classes the scene and the
# host hand to it. The render area's other headers are its own.
RENDER_AREA = "KRTEngine/*/render/*"
RENDER_INTERFACES = {
    "KRT_IGraphics.h",
    "KRT_LightSturct.h",
    "KRT_RenderMode.h",
    "KRT_TextureName.h",
    "KRT_TimeEntry.h",
    "KRT_GraphicsOGL.h",
    "KRT_RenderEngine.h",
    "KRT_RenderNode.h",
    "KRT_Particle.h",
    "KRT_RenderTextEntry.h",
}

# OpenGL, EGL and epoxy headers stay inside the device and the context layer, and the GLU
# tessellator inside the glyph engine's sources.
GL_HEADERS = ("epoxy/", "EGL/", "GL/", "KHR/")
GL_ALLOWED_IN = ["KRTPlatform/gl/src/*", "KRTEngine/src/render/*", "TextEngine/FTGL/src/*"]

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inl")
INCLUDE_LINE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
CMAKE_CALL = re.compile(r"\b(target_link_libraries|target_include_directories|quelm_module|"
                        r"add_library|add_executable)\s*\(",
                        re.IGNORECASE)


class Module:
    def __init__(self, name, folder, rank):
        self.name = name
        self.folder = folder
        self.rank = rank


def all_modules():
    return [Module(name, folder, rank)
            for rank, row in enumerate(LAYERS) for name, folder in row]


def module_of(path, modules):
    """The module whose folder holds path (a path relative to the root), or None."""
    best = None
    for module in modules:
        if path == module.folder or path.startswith(module.folder + "/"):
            if best is None or len(module.folder) > len(best.folder):
                best = module
    return best


def module_files(root, modules):
    """Every file under a module folder, as a path relative to root."""
    for module in modules:
        top = os.path.join(root, module.folder)
        for folder, subfolders, files in os.walk(top):
            subfolders[:] = sorted(d for d in subfolders if not d.startswith("."))
            for name in sorted(files):
                path = os.path.relpath(os.path.join(folder, name), root)
                path = path.replace(os.sep, "/")
                if module_of(path, modules) is module:
                    yield module, path


def include_roots(root, files, modules):
    """Folders that quoted and angle includes are looked up in: each module's folder, every
    include/ and src/ folder inside it and the folders its CMake files add to a target."""
    roots = []
    for module in modules:
        top = os.path.join(root, module.folder)
        if not os.path.isdir(top):
            continue
        roots.append(module.folder)
        for folder, subfolders, _ in os.walk(top):
            subfolders[:] = [d for d in subfolders if not d.startswith(".")]
            if os.path.basename(folder) in ("include", "src"):
                roots.append(os.path.relpath(folder, root).replace(os.sep, "/"))
    for _, path in files:
        if os.path.basename(path) != "CMakeLists.txt":
            continue
        with open(os.path.join(root, path), encoding="utf-8") as cmake:
            text = cmake.read()
        here = os.path.dirname(path)
        for command, _, arguments in cmake_calls(text):
            if command != "target_include_directories":
                continue
            for word in arguments.split()[1:]:
                word = word.replace("${CMAKE_CURRENT_SOURCE_DIR}", here)
                for top in ("${PROJECT_SOURCE_DIR}", "${CMAKE_SOURCE_DIR}"):
                    word = word.replace(top, ".")
                folder = os.path.normpath(word).replace(os.sep, "/")
                if "$" not in folder and os.path.isdir(os.path.join(root, folder)):
                    roots.append(folder)
    return list(dict.fromkeys(roots))


def resolve(root, roots, modules, includer, kind, name):
    """The repository files an include may mean: the one next to the includer for a quoted
    include, else every match below an include root."""
    if kind == '"':
        local = os.path.normpath(os.path.join(os.path.dirname(includer), name))
        if os.path.isfile(os.path.join(root, local)):
            return [local.replace(os.sep, "/")]
    found = []
    for base in roots:
        candidate = os.path.normpath(os.path.join(base, name)).replace(os.sep, "/")
        if candidate not in found and os.path.isfile(os.path.join(root, candidate)):
            found.append(candidate)
    return found


def matches_any(path, patterns):
    return any(fnmatch.fnmatchcase(path, pattern) for pattern in patterns)


def check_include(path, line_number, kind, name, module, targets, modules, problems):
    where = f"{path}:{line_number}"
    shown = f'#include {kind}{name}{">" if kind == "<" else chr(34)}'

    if kind == "<" and name.startswith(GL_HEADERS) and not matches_any(path, GL_ALLOWED_IN):
        problems.append(f"{where}: {shown}: OpenGL headers belong to the device "
                        f"(KRTEngine/src/render) and the GL context layer only")

    if not targets:
        return
    owners = {module_of(target, modules) for target in targets}
    if module in owners:
        target = next(t for t in targets if module_of(t, modules) is module)
    elif len(owners) > 1:
        problems.append(f"{where}: {shown}: ambiguous, found in "
                        + ", ".join(sorted(targets)))
        return
    else:
        target = targets[0]
    owner = module_of(target, modules)

    if owner.rank > module.rank:
        problems.append(f"{where}: {shown}: {module.name} includes {owner.name} "
                        f"({target}), which sits above it")
        return

    if owner.name == "KRTEngine":
        for files, allowed in SELF_CONTAINED:
            if fnmatch.fnmatchcase(path, files) and not matches_any(target, allowed):
                problems.append(f"{where}: {shown}: {files} includes nothing else of the "
                                f"engine ({target})")
        if (fnmatch.fnmatchcase(target, RENDER_AREA)
                and not fnmatch.fnmatchcase(path, RENDER_AREA)
                and os.path.basename(target) not in RENDER_INTERFACES):
            problems.append(f"{where}: {shown}: {target} is private to the render area "
                            f"(its interfaces are RENDER_INTERFACES in tools/check_layers.py)")


def cmake_calls(text):
    """(command, first line number, argument text) of every call that names targets."""
    for match in CMAKE_CALL.finditer(text):
        depth, end = 1, match.end()
        while end < len(text) and depth:
            if text[end] == "(":
                depth += 1
            elif text[end] == ")":
                depth -= 1
            end += 1
        arguments = re.sub(r"#[^\n]*", "", text[match.end():end - 1])
        yield match.group(1).lower(), text.count("\n", 0, match.start()) + 1, arguments


def library_owners(root, files, modules):
    """Library and program target name -> module, from the modules' CMakeLists.txt files."""
    owners = {}
    for module, path in files:
        if os.path.basename(path) != "CMakeLists.txt":
            continue
        with open(os.path.join(root, path), encoding="utf-8") as cmake:
            text = cmake.read()
        for command, _, arguments in cmake_calls(text):
            if command in ("quelm_module", "add_library", "add_executable"):
                words = arguments.split()
                if words:
                    owners[words[0]] = module
    return owners


def check_links(root, path, module, owners, problems):
    with open(os.path.join(root, path), encoding="utf-8") as cmake:
        text = cmake.read()
    for command, line_number, arguments in cmake_calls(text):
        if command not in ("target_link_libraries", "quelm_module"):
            continue
        words = re.findall(r"[A-Za-z0-9_.+:-]+", arguments)
        if not words:
            continue
        linker = owners.get(words[0], module)
        for word in words[1:]:
            owner = owners.get(word)
            if owner is not None and owner.rank > linker.rank:
                problems.append(f"{path}:{line_number}: {command}({words[0]} ... {word}): "
                                f"{linker.name} links {owner.name}, which sits above it")


def check(root):
    modules = all_modules()
    files = list(module_files(root, modules))
    roots = include_roots(root, files, modules)
    owners = library_owners(root, files, modules)
    problems = []
    for module, path in files:
        if os.path.basename(path) == "CMakeLists.txt":
            check_links(root, path, module, owners, problems)
            continue
        if not path.endswith(SOURCE_SUFFIXES):
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            for line_number, line in enumerate(source, 1):
                match = INCLUDE_LINE.match(line)
                if not match:
                    continue
                kind, name = match.groups()
                targets = resolve(root, roots, modules, path, kind, name)
                check_include(path, line_number, kind, name, module, targets, modules,
                              problems)
    return files, problems


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    root = os.path.abspath(root)
    files, problems = check(root)
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"check_layers: {len(problems)} layering violation(s)", file=sys.stderr)
        return 1
    print(f"check_layers: {len(files)} files, modules layered one way")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
