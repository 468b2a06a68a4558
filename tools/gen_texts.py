#!/usr/bin/env python3
"""Builds the C++ text tables from i18n/<tag>.json.

Every file is a tree of key paths. en.json defines the keys; zh-CN.json is the second base
locale; every other locale may translate only the keys of SHARED_KEYS. A text is either plain,
a link "@:group.key" to another key, or (in the base locales only) holds named parameters
"{name}". Any fault fails the run with "<file>: <key>: <reason>" on standard error.

Outputs, in the output folder: textkeys.h (the key enumeration), texts.h (the root type of each
locale and one function per parameterised text) and texts.cpp (the tables).
"""

import argparse
import json
import os
import re
import sys

BASE = "en"
BASE_LOCALES = ("en", "zh-CN")

# The keys that the locales other than the two base ones may translate.
SHARED_KEYS = frozenset("""
appName
general.cancel general.close general.confirm general.copiedToClipboard general.open general.copy
general.delete general.settings
settingsTab.title
settingsTab.general.title settingsTab.general.brightness
settingsTab.general.brightnessOptions.system settingsTab.general.brightnessOptions.light
settingsTab.general.brightnessOptions.dark settingsTab.general.language
settingsTab.general.languageOptions.system settingsTab.general.minimizeToTray
settingsTab.receive.title settingsTab.receive.destination settingsTab.receive.downloads
settingsTab.receive.autoFinish settingsTab.receive.saveToHistory
settingsTab.network.title settingsTab.network.alias settingsTab.network.port
tray.open tray.close
""".split())

TAG_RE = re.compile(r"^[a-z]{2,3}(-[A-Z][a-z]{3})?(-([A-Z]{2}|[0-9]{3}))?$")
NAME_RE = re.compile(r"^[A-Za-z][A-Za-z0-9]*$")
PARAM_RE = re.compile(r"\{([A-Za-z][A-Za-z0-9]*)\}")
LINK_PREFIX = "@:"


class Errors:
    def __init__(self):
        self.lines = []

    def add(self, path, key, reason):
        self.lines.append(f"{path}: {key}: {reason}" if key else f"{path}: {reason}")


def locale_name(tag):
    """"zh-CN" -> "zhCn", "sr-Cyrl" -> "srCyrl", the AppLocale value of the tag."""
    first, *rest = tag.split("-")
    return first + "".join(p[0].upper() + p[1:].lower() for p in rest)


def camel(path):
    parts = path.split(".")
    return parts[0] + "".join(p[0].upper() + p[1:] for p in parts[1:])


def load_tree(path, errors):
    def pairs(items):
        seen = {}
        for k, v in items:
            if k in seen:
                raise ValueError(f"duplicate key {k!r}")
            seen[k] = v
        return seen

    try:
        with open(path, encoding="utf-8") as f:
            tree = json.load(f, object_pairs_hook=pairs)
    except (OSError, ValueError) as e:
        errors.add(path, None, f"cannot read: {e}")
        return None
    if not isinstance(tree, dict):
        errors.add(path, None, "the top level must be an object")
        return None
    return tree


def flatten(tree, path, errors, prefix=""):
    """The (dotted key, text) pairs of a tree, in file order."""
    out = []
    for name, value in tree.items():
        key = prefix + name
        if not NAME_RE.match(name):
            errors.add(path, key, "a key name must be letters and digits")
        elif isinstance(value, dict):
            out.extend(flatten(value, path, errors, key + "."))
        elif isinstance(value, str):
            out.append((key, value))
        else:
            errors.add(path, key, "a text must be a string")
    return out


def params(text):
    return PARAM_RE.findall(text)


def pieces(text):
    """A parameterised text as ("text", literal) and ("param", name) pieces."""
    out, at = [], 0
    for m in PARAM_RE.finditer(text):
        if m.start() > at:
            out.append(("text", text[at:m.start()]))
        out.append(("param", m.group(1)))
        at = m.end()
    if at < len(text):
        out.append(("text", text[at:]))
    return out


def cpp_string(text):
    out = []
    for ch in text:
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\n":
            out.append("\\n")
        elif ord(ch) < 0x20:
            out.append(f"\\{ord(ch):03o}")
        else:
            out.append(ch)
    return 'u"' + "".join(out) + '"'


def read_locales(source, errors):
    """{tag: (path, [(key, text)])} of every file, the base first."""
    files = sorted(f for f in os.listdir(source) if f.endswith(".json"))
    locales = {}
    for name in files:
        tag = name[: -len(".json")]
        path = os.path.join(source, name)
        if not TAG_RE.match(tag):
            errors.add(path, None, "the file name must be a language tag such as de or zh-CN")
            continue
        tree = load_tree(path, errors)
        if tree is not None:
            locales[tag] = (path, flatten(tree, path, errors))
    for tag in BASE_LOCALES:
        path = os.path.join(source, tag + ".json")
        if tag not in locales and not os.path.exists(path):
            errors.add(path, None, "missing base locale")
    return locales


def check(locales, errors):
    if BASE not in locales:
        return None
    base_path, base_entries = locales[BASE]
    base = dict(base_entries)
    names = {}
    for key in base:
        other = names.setdefault(camel(key), key)
        if other != key:
            errors.add(base_path, key, f"its name clashes with {other}")
    link_keys = {}
    for tag, (path, entries) in locales.items():
        for key, text in entries:
            if text.startswith(LINK_PREFIX):
                link_keys.setdefault(key, []).append((path, text[len(LINK_PREFIX):]))
    for tag, (path, entries) in locales.items():
        for key, text in entries:
            if key not in base:
                errors.add(path, key, "unknown key (not in en.json)")
                continue
            if tag not in BASE_LOCALES and key not in SHARED_KEYS:
                errors.add(path, key, "this key is translated only in the base locales")
                continue
            if text.startswith(LINK_PREFIX):
                target = text[len(LINK_PREFIX):]
                if target not in base:
                    errors.add(path, key, f"broken link to {target}")
                elif target in link_keys:
                    errors.add(path, key, f"links to {target}, which is itself a link")
                elif params(base[target]):
                    errors.add(path, key, f"links to the parameterised {target}")
                elif params(base[key]):
                    errors.add(path, key, "a parameterised text cannot be a link")
                continue
            found = params(text)
            if found and tag not in BASE_LOCALES:
                errors.add(path, key, f"parameter {{{found[0]}}} outside the base locales")
            elif tag in BASE_LOCALES and sorted(found) != sorted(params(base[key])):
                errors.add(path, key, "its parameters differ from en.json: "
                           f"{sorted(set(found))} against {sorted(set(params(base[key])))}")
            elif len(set(found)) != len(found):
                errors.add(path, key, "a parameter appears twice")
    second_path, second = locales.get("zh-CN", ("", []))
    second = dict(second)
    for key in base:
        if second and key not in second:
            errors.add(second_path, key, "missing from the second base locale")
    return base_entries


def parent_tag(tag, tags):
    """The locale whose texts a key falls back to: the tag without its last part when that
    locale has a table, else English."""
    parts = tag.split("-")
    while len(parts) > 1:
        parts.pop()
        if "-".join(parts) in tags:
            return "-".join(parts)
    return BASE


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


HEADER = "// Generated by tools/gen_texts.py from i18n/*.json: edit those, not this file.\n"


def generate(locales, base_entries, out):
    keys = [k for k, _ in base_entries]
    index = {k: i for i, k in enumerate(keys)}
    tags = sorted(locales, key=lambda t: (t != BASE, t))
    base = dict(base_entries)
    param_keys = [k for k in keys if params(base[k])]
    parents = {t: parent_tag(t, locales) for t in tags if t != BASE}
    has_children = set(parents.values())

    def root_type(tag):
        return "Translations" if tag == BASE else "Translations" + camel_upper(locale_name(tag))

    def camel_upper(name):
        return name[0].upper() + name[1:]

    def roots():
        """(tag, type, parent type, has a derived type) of every locale but English."""
        for tag in tags:
            if tag != BASE:
                yield tag, root_type(tag), root_type(parents[tag]), tag in has_children

    def signature(key):
        ordered = list(dict.fromkeys(params(base[key])))
        args = "".join(f", const QString &{p}" for p in ordered)
        return f"QString {camel(key)}(const Translations &t{args})"

    h = [HEADER, "#pragma once\n\n#include <QStringView>\n#include <QtGlobal>\n\n#include <optional>\n\n",
         "namespace varnesk {\n\n",
         "// Every text key, in the order of en.json; textKeyPath gives its dotted path.\n",
         "enum class TextKey : quint16 {\n"]
    h += [f"    {camel(k)},\n" for k in keys]
    h += ["};\n\n", f"inline constexpr int textKeyCount = {len(keys)};\n\n",
          "QStringView textKeyPath(TextKey key);\n",
          "std::optional<TextKey> textKeyFromPath(QStringView path);\n\n",
          "} // namespace varnesk\n"]
    write_if_changed(os.path.join(out, "textkeys.h"), "".join(h))

    h = [HEADER, '#pragma once\n\n#include "gen/textkeys.h"\n#include "i18n/translations.h"\n\n',
         "namespace varnesk {\n\n",
         "// The root type of each locale other than English, derived from its parent's.\n"]
    for tag, name, parent, derived in roots():
        h.append(f"class {name} : public {parent}\n{{\npublic:\n    {name}();\n")
        if derived:
            h.append(f"\nprotected:\n    explicit {name}(AppLocale locale);\n")
        h.append("};\n\n")
    h.append("// One function per parameterised text: its pieces joined as they are, so a value is\n"
             "// never read as a pattern.\nnamespace texts {\n\n")
    for k in param_keys:
        h.append(f"// {k}\n{signature(k)};\n")
    h.append("\n} // namespace texts\n\n} // namespace varnesk\n")
    write_if_changed(os.path.join(out, "texts.h"), "".join(h))

    c = [HEADER, '#include "gen/texts.h"\n\n#include "i18n/texttable.h"\n\n',
         "#include <QStringBuilder>\n\n#include <algorithm>\n#include <array>\n\n",
         "using namespace Qt::StringLiterals;\n\n",
         "namespace varnesk {\n\nnamespace {\n\n",
         f"constexpr std::array<QStringView, {len(keys)}> keyPaths{{{{\n"]
    c += [f"    u\"{k}\",\n" for k in keys]
    c.append("}};\n\n")
    by_path = sorted(range(len(keys)), key=lambda i: keys[i])
    c.append(f"// Key indices sorted by path, for textKeyFromPath.\n"
             f"constexpr std::array<quint16, {len(keys)}> keysByPath{{{{\n")
    c += [f"    {i},\n" for i in by_path]
    c.append("}};\n\n")
    for tag in tags:
        entries = sorted(locales[tag][1], key=lambda e: index[e[0]])
        c.append(f"// {tag}\nconstexpr TextEntry {table_var(tag)}[] = {{\n")
        for key, text in entries:
            if text.startswith(LINK_PREFIX):
                target = camel(text[len(LINK_PREFIX):])
                c.append(f"    {{TextKey::{camel(key)}, TextKey::{target}, {{}}}},\n")
            else:
                c.append(f"    {{TextKey::{camel(key)}, TextKey::{camel(key)}, {cpp_string(text)}}},\n")
        c.append("};\n\n")
    c.append("} // namespace\n\n")
    c.append("QStringView textKeyPath(TextKey key)\n{\n"
             "    return keyPaths[static_cast<std::size_t>(key)];\n}\n\n")
    c.append("std::optional<TextKey> textKeyFromPath(QStringView path)\n{\n"
             "    const auto it = std::lower_bound(keysByPath.begin(), keysByPath.end(), path,\n"
             "        [](quint16 i, QStringView p) { return keyPaths[i] < p; });\n"
             "    if (it == keysByPath.end() || keyPaths[*it] != path)\n"
             "        return std::nullopt;\n"
             "    return static_cast<TextKey>(*it);\n}\n\n")
    c.append("#pragma GCC diagnostic push\n#pragma GCC diagnostic error \"-Wswitch\"\n"
             "const TextTable &textTable(AppLocale locale)\n{\n")
    for tag in tags:
        parent = "std::nullopt" if tag == BASE else f"AppLocale::{locale_name(parents[tag])}"
        c.append(f"    static constexpr TextTable {table_var(tag)}Table{{AppLocale::{locale_name(tag)}, "
                 f"{parent}, {table_var(tag)}, std::size({table_var(tag)})}};\n")
    c.append("    switch (locale) {\n")
    for tag in tags:
        c.append(f"    case AppLocale::{locale_name(tag)}:\n        return {table_var(tag)}Table;\n")
    c.append("    }\n    Q_UNREACHABLE();\n}\n\n")
    c.append("std::unique_ptr<Translations> buildTranslations(AppLocale locale)\n{\n    switch (locale) {\n")
    for tag in tags:
        c.append(f"    case AppLocale::{locale_name(tag)}:\n        return std::make_unique<{root_type(tag)}>();\n")
    c.append("    }\n    Q_UNREACHABLE();\n}\n#pragma GCC diagnostic pop\n\n")
    for tag, name, parent, derived in roots():
        c.append(f"{name}::{name}()\n    : {parent}(AppLocale::{locale_name(tag)})\n{{\n}}\n\n")
        if derived:
            c.append(f"{name}::{name}(AppLocale locale)\n    : {parent}(locale)\n{{\n}}\n\n")
    c.append("namespace texts {\n\n")
    for k in param_keys:
        c.append(f"{signature(k)}\n{{\n")
        c.append(f"    switch (t.textSource(TextKey::{camel(k)})) {{\n")
        variants = [(t, dict(locales[t][1])[k]) for t in tags
                    if t != BASE and k in dict(locales[t][1])] + [(BASE, base[k])]
        for tag, text in variants:
            label = "    default:\n" if tag == BASE else f"    case AppLocale::{locale_name(tag)}:\n"
            c.append(label + f"        return {concat(pieces(text))};\n")
        c.append("    }\n}\n\n")
    c.append("} // namespace texts\n\n} // namespace varnesk\n")
    write_if_changed(os.path.join(out, "texts.cpp"), "".join(c))


def table_var(tag):
    return "table_" + tag.replace("-", "_")


def concat(parts):
    terms = [cpp_string(v) + "_s" if kind == "text" else v for kind, v in parts]
    if len(terms) == 1:
        return f"QString({terms[0]})"
    return " % ".join(terms)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True, help="folder of the <tag>.json files")
    parser.add_argument("--output", required=True, help="folder for the generated files")
    args = parser.parse_args()
    errors = Errors()
    locales = read_locales(args.source, errors)
    base_entries = check(locales, errors)
    if errors.lines or base_entries is None:
        for line in errors.lines:
            print(line, file=sys.stderr)
        return 1
    os.makedirs(args.output, exist_ok=True)
    generate(locales, base_entries, args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
