#!/usr/bin/env python3
"""Writes update packages that try to reach outside their tree, for the install tests.

    hostile_package.py DIR OUTSIDE

Makes DIR/<kind>.tar.gz for every kind below. OUTSIDE is a directory beside the bundle that no
entry may touch. Every package starts like a good one (the top directory and one file), then
holds its hostile entry; "plain_tar" is a good tree that is not gzip-compressed and
"only_top_directory" has no files.
"""
import io
import os
import sys
import tarfile


def regular(name: str, data: bytes = b"x") -> tuple[tarfile.TarInfo, bytes]:
    info = tarfile.TarInfo(name)
    info.size = len(data)
    return info, data


def special(name: str, kind: bytes, link: str = "") -> tuple[tarfile.TarInfo, None]:
    info = tarfile.TarInfo(name)
    info.type = kind
    info.linkname = link
    if kind == tarfile.CHRTYPE:
        info.devmajor, info.devminor = 1, 3
    return info, None


def hostile_entries(outside: str) -> dict:
    top = "velarto.app/"
    return {
        "dotdot": [regular("../escaped")],
        "inner_dotdot": [regular(top + "Contents/../../escaped")],
        "absolute": [regular(os.path.join(outside, "escaped"))],
        "symlink_escape": [special(top + "Contents/out", tarfile.SYMTYPE, "../../outside"),
                           regular(top + "Contents/out/escaped")],
        "symlink_absolute": [special(top + "Contents/out", tarfile.SYMTYPE, outside),
                             regular(top + "Contents/out/escaped")],
        "hardlink": [special(top + "Contents/hard", tarfile.LNKTYPE, top + "Contents/ok")],
        "device": [special(top + "Contents/null", tarfile.CHRTYPE)],
        "fifo": [special(top + "Contents/fifo", tarfile.FIFOTYPE)],
        "duplicate": [special(top + "Contents/ok", tarfile.SYMTYPE, "../../outside")],
        "plain_tar": [],
        "only_top_directory": [],
    }


def entries(kind: str, outside: str) -> list:
    top = "velarto.app/"
    directory = tarfile.TarInfo(top)
    directory.type = tarfile.DIRTYPE
    directory.mode = 0o755
    good = [(directory, None), regular(top + "Contents/ok")]
    if kind == "only_top_directory":
        return good[:1]
    return good + hostile_entries(outside)[kind]


def write_package(kind: str, out: str, outside: str) -> None:
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w" if kind == "plain_tar" else "w:gz",
                      format=tarfile.GNU_FORMAT) as archive:
        for info, data in entries(kind, outside):
            archive.addfile(info, io.BytesIO(data) if data is not None else None)
    with open(out, "wb") as f:
        f.write(buffer.getvalue())


def main() -> None:
    directory, outside = sys.argv[1:3]
    os.makedirs(directory, exist_ok=True)
    for kind in hostile_entries(outside):
        write_package(kind, os.path.join(directory, kind + ".tar.gz"), outside)


if __name__ == "__main__":
    main()
