"""The names the launcher refuses to install, so that the publisher refuses them
too. A mirror of Patcher/update/paths/path_rule.cpp and launcher_files.cpp: keep the
two in step (tests/publisher/path_rule_test.py holds the cases both agree on)."""

import re

# Lower case; a name also refused with any ".suffix" (the launcher's ".tmp",
# ".part", ".old" siblings of its files).
LAUNCHER_NAMES = (
    "webextension", "webview2data", "patcher.ini", "patcher.exe", "patcher-cli",
    "patcher-cli.exe", "patcher_debug.txt", "patch_manifest.json", "webview2loader.dll", "patcher",
    "patcher.new.exe", "patcher.old.exe", "zhon.ini.tmp", "patcher.lock", "patcher_state.json",
    "patch_dropped.json", "patcher_mirrors.json", "patcher.failed.exe", "patcher_health.txt",
    "patcher_refused.txt", "patcher_trust.json",
)

# Lower case; the libraries the launcher loads by name, which Windows would
# look for beside the program first (kLoadedLibraries).
LOADED_LIBRARIES = (
    "advapi32.dll", "bcrypt.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll", "shell32.dll",
    "shlwapi.dll", "user32.dll", "winhttp.dll", "zlib1.dll",
    "version.dll", "mscoree.dll", "kernelbase.dll", "api-ms-win-core-version-l1-1-0.dll", "ntdll.dll",
    "crypt32.dll", "comctl32.dll", "uxtheme.dll", "dwmapi.dll",
    "oleaut32.dll", "comdlg32.dll", "imm32.dll", "psapi.dll", "rpcrt4.dll", "ws2_32.dll", "shcore.dll",
    "setupapi.dll",
)

# The base names Windows opens as a device in any folder, whatever the extension.
_DEVICE_NAMES = (b"con", b"prn", b"aux", b"nul", b"conin$", b"conout$")
# What may follow "com" or "lpt": a digit, or a superscript 1, 2 or 3 in UTF-8
# or as the single byte of the Western code page.
_DEVICE_DIGITS = tuple(bytes([d]) for d in b"0123456789") + (
    b"\xc2\xb9", b"\xc2\xb2", b"\xc2\xb3", b"\xb9", b"\xb2", b"\xb3")

_WORKER_TEMP = re.compile(rb"_bundle[0-9]+\.part(\.part)?\Z")
_DIGEST_TEMP = re.compile(rb"_bundle-[0-9a-f]{16}\.part(\.part)?\Z")


def _names_launcher_file(name, launcher_name):
    """`name` (bytes, ASCII lowered) is `launcher_name` or one of its siblings. A
    byte above 127 stands for any one letter or none, as Windows may fold it."""
    launcher_name = launcher_name.encode("ascii")
    if all(b < 0x80 for b in name):
        return name.startswith(launcher_name) and (
            len(name) == len(launcher_name) or name[len(launcher_name)] == ord("."))
    matched = [False] * (len(launcher_name) + 1)
    matched[0] = True
    for byte in name:
        if matched[-1] and byte == ord("."):
            return True
        wild = byte >= 0x80
        following = [False] * len(matched)
        any_left = False
        for j, ok in enumerate(matched):
            if not ok:
                continue
            if wild:
                following[j] = True
            if j < len(launcher_name) and (wild or byte == launcher_name[j]):
                following[j + 1] = True
            any_left = True
        if not any_left:
            return False
        matched = following
    return matched[-1]


def _lower_ascii(data):
    return bytes(b + 32 if 65 <= b <= 90 else b for b in data)


def is_device_name(component):
    """The base name (before the first dot, spaces before the extension dropped,
    a dotless i read as i) is one Windows opens as a device."""
    base = component.split(b".", 1)[0].replace(b"\xc4\xb1", b"i").replace(b"\xfd", b"i")
    base = _lower_ascii(base).rstrip(b" ")
    if base in _DEVICE_NAMES:
        return True
    return base[:3] in (b"com", b"lpt") and base[3:] in _DEVICE_DIGITS


def looks_like_short_name(component):
    """"MODELF~1": a "~" followed by a digit, which Windows may take for the
    short name of another file."""
    return re.search(rb"~[0-9]", component) is not None


def is_launcher_path(path):
    if _lower_ascii(re.split(rb"[/\\]", path)[-1]).endswith(b".part"):
        return True
    first = _lower_ascii(re.split(rb"[/\\]", path, maxsplit=1)[0])
    if b"~" in first:
        return True
    if _WORKER_TEMP.match(first) or _DIGEST_TEMP.match(first):
        return True
    return any(_names_launcher_file(first, name) for name in LAUNCHER_NAMES + LOADED_LIBRARIES)


def refusal(path, installed=True):
    """Why the launcher would refuse this manifest path (a str, "/" separated),
    or None when it installs it. With installed=False, only the rules for a
    location on the server (the launcher's own names are allowed there)."""
    if not path:
        return "empty path"
    data = path.encode("utf-8", "surrogateescape")
    if b".." in data:
        return 'holds ".."'
    if data[:1] in (b"/", b"\\"):
        return "absolute path"
    if b":" in data:
        return 'holds ":" (a drive letter or a stream on Windows)'
    if b"\0" in data:
        return "holds a NUL byte"
    if b"\\" in data:
        return "holds a backslash (a separator on Windows)"
    for component in data.split(b"/"):
        if component in (b"", b"."):
            return "has an empty or \".\" component"
        if component[-1:] in (b".", b" "):
            return "has a component ending with a dot or a space (Windows drops them)"
        if is_device_name(component):
            return "names a Windows device (CON, NUL, COM1, ...)"
        if looks_like_short_name(component):
            return 'looks like a short name ("~" and a digit)'
    if installed and is_launcher_path(data):
        return "names one of the launcher's own files"
    return None


def set_aside_names(paths):
    """The paths that are another listed path + ".old" (ASCII case folded, as
    the launcher compares names off Windows): the launcher moves a listed file
    in use to that name, so it leaves such an entry out
    (Patcher/update/paths/set_aside_names.cpp)."""
    keys = {p.replace("\\", "/").lower() for p in paths}
    return sorted(p for p in paths
                  if len(p) > 4 and p[-4:].lower() == ".old" and p.replace("\\", "/").lower()[:-4] in keys)
