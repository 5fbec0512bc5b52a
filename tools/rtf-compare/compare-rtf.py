#!/usr/bin/env python3
"""Reads every RTF file of a folder with the project's RTF reader and with LibreOffice's text
export, and lists each file whose text differs. Run by hand, never by CI:

    cmake --build --preset release --target rtf_text
    tools/rtf-compare/compare-rtf.py FOLDER [--work DIR] [--rtf-text PATH] [--context N]

Needs soffice (Debian: libreoffice-writer-nogui). LibreOffice reads with a profile of its own
in the work folder (default /tmp/rtf-compare); its texts are kept there and read again while
the RTF file is unchanged, since it takes about a second a file.

Our text is the text the project takes of an RTF document (rtf_text, as the export and the
previews take it): a line per paragraph, cell and line break; a bulleted item's bullet is the
view's drawing, no text. LibreOffice's is its "Text (encoded)" export in UTF-8. Both are brought to one form before they are compared, for what legitimately differs:
  - a byte order mark, line ends and every run of blanks, tabs and line ends are one blank
    (where a line breaks and how far a label is set in are layout, not text); no-break
    spaces are blanks; soft hyphens are left out;
  - a list item's bullet: at a line's start, blanks, then one of the marks writers use as
    bullets (•, ▪, ■, ◦, –, ✓, §, a symbol font's private character...), then a blank or tab,
    is left out (each writer draws its own bullet, LibreOffice sets a label in by four blanks
    a level and writes one for an empty item, and whether a paragraph of a malformed list
    shows one is layout, not text); numbers stay, so that a wrong number is found;
  - a symbol font's character: LibreOffice gives the byte of a symbol font (Symbol,
    Wingdings...) as the private character U+F000 + byte, which stands for the character
    the font draws, and a byte its code page lacks as another private character; any
    private character of LibreOffice's matches any one character of ours, or none (a byte
    the font draws nothing for).
Fields that LibreOffice computes anew (a page number, today's date) and the other remaining
differences are listed for a reader to judge: each difference is to be examined by hand.
The last line gives the figure: N of M agree (files LibreOffice could not read are apart).
"""

import argparse
import difflib
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

BATCH = 40  # files per LibreOffice run
TIMEOUT = 300  # seconds for a run; a run that takes longer is read again a file at a time


def collect(folder):
    return sorted(p for p in Path(folder).rglob("*") if p.is_file() and p.suffix.lower() == ".rtf")


def stage(files, folder, work):
    """Links the files under names of their own (the path below the folder) in work/in."""
    staged = work / "in"
    shutil.rmtree(staged, ignore_errors=True)
    staged.mkdir(parents=True)
    names = {}
    for f in files:
        name = re.sub(r"[^\w.-]", "_", str(f.relative_to(folder)).replace(os.sep, "__"))
        (staged / name).symlink_to(f.resolve())
        names[name] = f
    return staged, names


def run_libreoffice(staged, work):
    out = work / "lo"
    out.mkdir(exist_ok=True)
    profile = (work / "profile").resolve().as_uri()
    pending = []
    for link in sorted(staged.iterdir()):
        txt = out / (link.stem + ".txt")
        if not txt.exists() or txt.stat().st_mtime < link.stat().st_mtime:
            pending.append(link)

    def convert(batch):
        cmd = ["soffice", f"-env:UserInstallation={profile}", "--headless", "--convert-to",
               "txt:Text (encoded):UTF8", "--outdir", str(out)] + [str(b) for b in batch]
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=TIMEOUT)

    for i in range(0, len(pending), BATCH):
        batch = pending[i:i + BATCH]
        print(f"LibreOffice: {i + len(batch)} / {len(pending)}", file=sys.stderr)
        try:
            convert(batch)
        except subprocess.TimeoutExpired:
            for one in batch:
                try:
                    convert([one])
                except subprocess.TimeoutExpired:
                    print(f"LibreOffice: {one.name} took too long", file=sys.stderr)
    return out


def run_ours(staged, work, rtf_text):
    out = work / "ours"
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir()
    links = sorted(str(p) for p in staged.iterdir())
    for i in range(0, len(links), 200):
        subprocess.run([rtf_text, str(out)] + links[i:i + 200], check=False)
    return out


# Marks that writers draw as bullets, and the private characters of symbol fonts' bullets.
BULLETS = "\u2022\u25e6\u25aa\u25ab\u25a0\u25a1\u25cf\u25cb\u25c6\u25c7\u25ba\u25b8\u2023\u2043\u2219\u00b7" \
          "\u2013\u2192\u27a2\u27a4\u2713\u2714\u2756\u2666\u2610\u00a7\uf000-\uf0ff"
LABEL = re.compile(f"^[ \\t]*[{BULLETS}][ \\t]+")


def words(text):
    text = text.lstrip("\ufeff").replace("\r\n", "\n").replace("\r", "\n")
    text = text.replace("\u00a0", " ").replace("\u00ad", "")
    lines = [LABEL.sub("", line) for line in text.split("\n")]
    return " ".join(" ".join(lines).split())


def pattern(lo):
    """LibreOffice's text as a pattern: its symbol fonts' bytes match one character or none."""
    if not re.search("[\ue000-\uf8ff]", lo):
        return None
    parts = []
    for ch in lo:
        parts.append(".?" if "\ue000" <= ch <= "\uf8ff" else re.escape(ch))
    return re.compile("".join(parts), re.S)


def agree(ours, lo):
    if ours == lo:
        return True
    p = pattern(lo)
    return bool(p and p.fullmatch(ours))


def show_difference(ours, lo, context):
    a, b = ours.split(" "), lo.split(" ")
    shown = 0
    for tag, i1, i2, j1, j2 in difflib.SequenceMatcher(None, a, b, autojunk=False).get_opcodes():
        if tag == "equal":
            continue
        before = " ".join(a[max(0, i1 - context):i1])
        print(f"    …{before} [ours: {' '.join(a[i1:i2])!r} | LibreOffice: {' '.join(b[j1:j2])!r}]")
        shown += 1
        if shown == 5:
            print("    …")
            break


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("folder")
    ap.add_argument("--work", default="/tmp/rtf-compare")
    top = Path(__file__).resolve().parents[2]
    ap.add_argument("--rtf-text", default=str(top / "build/release/tools/rtf_text"))
    ap.add_argument("--context", type=int, default=6, help="words shown before a difference")
    args = ap.parse_args()

    folder = Path(args.folder).resolve()
    work = Path(args.work)
    work.mkdir(parents=True, exist_ok=True)
    files = collect(folder)
    if not files:
        sys.exit(f"no RTF file in {folder}")
    if not Path(args.rtf_text).exists():
        sys.exit(f"{args.rtf_text} missing: cmake --build --preset release --target rtf_text")
    staged, names = stage(files, folder, work)
    lo_dir = run_libreoffice(staged, work)
    ours_dir = run_ours(staged, work, args.rtf_text)

    agreeing, differing, unread = 0, [], []
    for name in sorted(names):
        stem = Path(name).stem
        lo_txt, ours_txt = lo_dir / (stem + ".txt"), ours_dir / (stem + ".txt")
        if not lo_txt.exists():
            unread.append(name)
            continue
        lo = words(lo_txt.read_text("utf-8", errors="replace"))
        ours = words(ours_txt.read_text("utf-8", errors="replace")) if ours_txt.exists() else ""
        if agree(ours, lo):
            agreeing += 1
        else:
            differing.append((name, ours, lo))

    for name, ours, lo in differing:
        print(f"{names[name].relative_to(folder)}")
        show_difference(ours, lo, args.context)
    for name in unread:
        print(f"{names[name].relative_to(folder)}: LibreOffice gave no text")
    print(f"{agreeing} of {agreeing + len(differing)} agree"
          + (f" ({len(unread)} not read by LibreOffice)" if unread else ""))


if __name__ == "__main__":
    main()
