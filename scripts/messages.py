#!/usr/bin/env python3
"""The program's texts and the English catalogue.

  messages.py pot     writes po/kxmodul.pot: every text marked in the
                      sources (_("..."), N_("..."), translate("...")), as
                      UTF-8 (the sources write code page 437 bytes as \\x
                      escapes, which xgettext cannot read)
  messages.py check   fails when a text of the sources has no English
                      entry in po/en.po, or its entry is empty or fuzzy
  messages.py merge   adds the missing texts to po/en.po, untranslated
"""

import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SOURCES = ("programs", "pc")
MARK = re.compile(r'(?<![A-Za-z0-9_])(?:_|N_|translate)\(\s*((?:"(?:[^"\\]|\\.)*"\s*)+)\)')
LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')
DIRECTIVE = re.compile(r"%(?!%)")
SIMPLE = {"n": 10, "t": 9, "r": 13, "a": 7, "b": 8, "f": 12, "v": 11, "\\": 92, '"': 34, "'": 39, "?": 63, "0": 0}


def c_bytes(body):
    """The bytes of a C string literal's body."""
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode("ascii")
            i += 1
            continue
        e = body[i + 1]
        if e == "x":
            digits = re.match(r"[0-9A-Fa-f]+", body[i + 2:]).group(0)
            out.append(int(digits, 16) & 0xFF)
            i += 2 + len(digits)
        elif e in "01234567" and re.match(r"[0-7]{1,3}", body[i + 1:]).group(0) != "0":
            digits = re.match(r"[0-7]{1,3}", body[i + 1:]).group(0)
            out.append(int(digits, 8))
            i += 1 + len(digits)
        else:
            out.append(SIMPLE[e])
            i += 2
    return bytes(out)


def texts():
    """{text: [places]} of every marked text, as Unicode."""
    found = {}
    for top in SOURCES:
        for folder, _, names in os.walk(os.path.join(ROOT, top)):
            for name in sorted(names):
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8") as f:
                    source = f.read()
                for m in MARK.finditer(source):
                    data = b"".join(c_bytes(body) for body in LITERAL.findall(m.group(1)))
                    line = source.count("\n", 0, m.start()) + 1
                    found.setdefault(data.decode("cp437"), []).append("%s:%d" % (os.path.relpath(path, ROOT), line))
    return found


def po_quote(text):
    escaped = text.replace("\\", "\\\\").replace('"', '\\"').replace("\t", "\\t")
    parts = escaped.split("\n")
    lines = [p + "\\n" for p in parts[:-1]] + ([parts[-1]] if parts[-1] else [])
    if len(lines) <= 1:
        return '"%s"' % (lines[0] if lines else "")
    return '""\n' + "\n".join('"%s"' % l for l in lines)


def po_unquote(lines):
    text = "".join(re.match(r'^\s*"(.*)"\s*$', l).group(1) for l in lines)
    return re.sub(r'\\(.)', lambda m: {"n": "\n", "t": "\t", "\\": "\\", '"': '"'}[m.group(1)], text)


def read_po(path):
    """{msgid: (msgstr, fuzzy)} of a catalogue, the header left out."""
    entries = {}
    with open(path, encoding="utf-8") as f:
        blocks = f.read().split("\n\n")
    for block in blocks:
        lines = [l for l in block.strip().split("\n") if l]
        fuzzy = any(l.startswith("#,") and "fuzzy" in l for l in lines)
        body = [l for l in lines if not l.startswith("#")]
        if not body:
            continue
        at_str = next(i for i, l in enumerate(body) if l.startswith("msgstr"))
        msgid = po_unquote([body[0][len("msgid "):]] + body[1:at_str])
        msgstr = po_unquote([body[at_str][len("msgstr "):]] + body[at_str + 1:])
        if msgid:
            entries[msgid] = (msgstr, fuzzy)
    return entries


def entry(text, places, translation=""):
    """One catalogue entry; places (where the sources use it) only in the
    template, so that moving code leaves the catalogue alone."""
    where = "#: %s\n" % " ".join(places) if places else ""
    flag = "#, c-format\n" if DIRECTIVE.search(text) else ""
    return "%s%smsgid %s\nmsgstr %s\n" % (where, flag, po_quote(text), po_quote(translation))


HEADER = ('msgid ""\nmsgstr ""\n"Project-Id-Version: kxmodul\\n"\n"PO-Revision-Date: 2026-12-15 00:00+0000\\n"\n'
          '"Last-Translator: kxmodul developers\\n"\n"Language-Team: English\\n"\n"Language: %s\\n"\n'
          '"MIME-Version: 1.0\\n"\n"Content-Type: text/plain; charset=UTF-8\\n"\n'
          '"Content-Transfer-Encoding: 8bit\\n"\n')


def main():
    command = sys.argv[1] if len(sys.argv) > 1 else "check"
    found = texts()
    po_path = os.path.join(ROOT, "po", "en.po")
    if command == "pot":
        with open(os.path.join(ROOT, "po", "kxmodul.pot"), "w", encoding="utf-8") as f:
            f.write(HEADER % "" + "\n" + "\n".join(entry(t, p) for t, p in sorted(found.items())))
        return 0
    catalogue = read_po(po_path) if os.path.exists(po_path) else {}
    if command == "merge":
        kept = {t: catalogue.get(t, ("", False))[0] for t in found}
        with open(po_path, "w", encoding="utf-8") as f:
            f.write(HEADER % "en" + "\n" + "\n".join(entry(t, None, kept[t]) for t in sorted(found)))
        return 0
    problems = []
    for text in sorted(found):
        translation, fuzzy = catalogue.get(text, (None, False))
        if translation is None:
            problems.append("no English entry: %r (%s)" % (text, found[text][0]))
        elif not translation or fuzzy:
            problems.append("%s English entry: %r" % ("fuzzy" if fuzzy else "empty", text))
    for text in sorted(set(catalogue) - set(found)):
        problems.append("English entry for a text the program no longer has: %r" % text)
    for p in problems:
        print(p)
    print("%d texts, %d problem(s)" % (len(found), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
