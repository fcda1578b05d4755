#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The core's catalogues (translations/quorvel-core_<language>.po) against the
texts the core wraps in Tr("…") and TrArgs("…", …), and the patterns of the
causes it builds with CauseText("…", …) (marked "#. cause": TrCause finds
them in a filled English cause where it is shown).

  scripts/core-catalogue.py check    fails when a text has no finished entry
                                     (new, empty or fuzzy) or an entry is left over
  scripts/core-catalogue.py update   adds the new texts (empty, to translate)
                                     and drops the left-over ones, as lupdate does
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
FOLDERS = ["base", "ports", "config", "net", "ui", "app", "platform", "program", "keyring"]
CALL = re.compile(r'\b(Tr(?:Args)?|CauseText)\(\s*((?:"(?:[^"\\\n]|\\.)*"\s*)+)[,)]')
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
ESCAPES = {"n": "\n", "t": "\t", "r": "\r", '"': '"', "\\": "\\"}


def unescape(text):
    return re.sub(r"\\(.)", lambda m: ESCAPES.get(m.group(1), m.group(1)), text)


def wrapped_texts(causes=None):
    texts = []
    for folder in FOLDERS:
        base = ROOT / folder
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix not in (".cpp", ".h") or path.name == "Catalogue.h":
                continue
            # Comments may quote a call; only code counts.
            code = re.sub(r"//[^\n]*", "", path.read_text(encoding="utf-8"))
            for call in CALL.finditer(code):
                text = "".join(unescape(part) for part in LITERAL.findall(call.group(2)))
                if text not in texts:
                    texts.append(text)
                if call.group(1) == "CauseText" and causes is not None:
                    causes.add(text)
    return texts


def parse_po(text):
    """[(msgid, msgstr, fuzzy)] in file order, the header left out."""
    entries = []
    for block in re.split(r"\n\s*\n", text):
        lines = block.strip().splitlines()
        fuzzy = any(line.startswith("#,") and "fuzzy" in line for line in lines)
        fields = {}
        current = None
        for line in lines:
            match = re.match(r'(msgid|msgstr) "(.*)"$', line)
            if match:
                current = match.group(1)
                fields[current] = unescape(match.group(2))
            elif line.startswith('"') and current:
                fields[current] += unescape(line[1:-1])
        if "msgid" in fields and fields["msgid"]:
            entries.append((fields["msgid"], fields.get("msgstr", ""), fuzzy))
    return entries


def header_of(text):
    return re.split(r"\n\s*\n", text, maxsplit=1)[0].strip() + "\n"


def quote(text):
    escaped = text.replace("\\", "\\\\").replace('"', '\\"').replace("\t", "\\t")
    parts = escaped.split("\n")
    pieces = [part + "\\n" for part in parts[:-1]] + ([parts[-1]] if parts[-1] else [])
    if len(pieces) <= 1:
        return '"%s"' % (pieces[0] if pieces else "")
    return '""\n' + "\n".join('"%s"' % piece for piece in pieces)


def write_po(path, header, texts, known, causes):
    out = [header]
    for text in texts:
        translation, fuzzy = known.get(text, ("", False))
        entry = "#. cause\n" if text in causes else ""
        entry += ("#, fuzzy\n" if fuzzy else "") + "msgid " + quote(text) + "\n"
        entry += "msgstr " + quote(translation) + "\n"
        out.append(entry)
    path.write_text("\n".join(out), encoding="utf-8")


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else "check"
    causes = set()
    texts = wrapped_texts(causes)
    catalogues = sorted((ROOT / "translations").glob("quorvel-core_*.po"))
    if not catalogues:
        print("no core catalogue in translations/")
        return 1
    faults = 0
    for path in catalogues:
        content = path.read_text(encoding="utf-8")
        entries = parse_po(content)
        known = {msgid: (msgstr, fuzzy) for msgid, msgstr, fuzzy in entries}
        if mode == "update":
            write_po(path, header_of(content), texts, known, causes)
            print("%s: %d texts" % (path.name, len(texts)))
            continue
        for text in texts:
            translation, fuzzy = known.get(text, (None, False))
            if translation is None:
                print("%s: not in the catalogue: %r" % (path.name, text))
            elif not translation or fuzzy:
                print("%s: not translated: %r" % (path.name, text))
            else:
                # The same arguments, each once, so nothing goes missing on screen.
                if sorted(re.findall(r"%[1-9]", text)) != sorted(
                        re.findall(r"%[1-9]", translation)):
                    print("%s: other arguments than the text's: %r" % (path.name, text))
                else:
                    continue
            faults += 1
        for msgid, _, _ in entries:
            if msgid not in texts:
                print("%s: left over, the sources no longer say it: %r" % (path.name, msgid))
                faults += 1
        marked = set(re.findall(r'^#\. cause\n(?:#,[^\n]*\n)?msgid ((?:"[^\n]*"\n?)+)', content, re.M))
        marked = {unescape("".join(LITERAL.findall(m))) for m in marked}
        for text in texts:
            if (text in causes) != (text in marked):
                print("%s: %r should %sbe marked as a cause" %
                      (path.name, text, "" if text in causes else "not "))
                faults += 1
        order = [msgid for msgid, _, _ in entries]
        if not faults and order != texts:
            print("%s: not in the sources' order; run scripts/core-catalogue.py update" % path.name)
            faults += 1
    if mode == "check":
        print("%d texts, %d faults; scripts/core-catalogue.py update brings a catalogue "
              "up to date" % (len(texts), faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
