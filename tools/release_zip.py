"""Packs the release zip so that the same files give the same bytes on any machine with the
same zlib: entries in name order, with one time (SOURCE_DATE_EPOCH), one mode and one
compression level, and no extra fields. Text for Windows users (.txt, .ini) gets CR LF
whatever line ends the checkout gave it. SHA256SUMS, over the entries as packed, joins them.

    python3 tools/release_zip.py OUT.zip NAME=FILE...
"""
import hashlib
import os
import sys
import time
import zipfile

TEXT_SUFFIXES = (".txt", ".ini")
SUMS = "SHA256SUMS"
# Plain files, rw-r--r--, as a Unix zip writes them: unzip gives them that mode.
UNIX_SYSTEM = 3
FILE_MODE = 0o100644 << 16
ZIP_EPOCH = (1980, 1, 1, 0, 0, 0)


def entry_time():
    epoch = os.environ.get("SOURCE_DATE_EPOCH", "")
    if not epoch.isdigit():
        sys.exit("release_zip: SOURCE_DATE_EPOCH must be set to the release's time in seconds")
    # UTC, so the machine's time zone cannot change the bytes; a zip cannot say before 1980.
    return max(time.gmtime(int(epoch))[:6], ZIP_EPOCH)


def contents(name, path):
    with open(path, "rb") as f:
        data = f.read()
    if name.lower().endswith(TEXT_SUFFIXES):
        data = data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
    return data


def main(argv):
    if len(argv) < 3 or any("=" not in a for a in argv[2:]):
        sys.exit(__doc__)
    out = argv[1]
    entries = {}
    for pair in argv[2:]:
        name, path = pair.split("=", 1)
        if name in entries or name == SUMS:
            sys.exit(f"release_zip: {name} given twice")
        entries[name] = contents(name, path)
    entries[SUMS] = "".join(f"{hashlib.sha256(data).hexdigest()}  {name}\n"
                            for name, data in sorted(entries.items())).encode("ascii")
    when = entry_time()
    # Written beside the target and renamed, so a failed run leaves no half zip behind.
    partial = out + ".partial"
    with zipfile.ZipFile(partial, "w") as z:
        for name in sorted(entries):
            info = zipfile.ZipInfo(name, date_time=when)
            info.create_system = UNIX_SYSTEM
            info.external_attr = FILE_MODE
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, entries[name], compresslevel=9)
    os.replace(partial, out)


if __name__ == "__main__":
    main(sys.argv)
