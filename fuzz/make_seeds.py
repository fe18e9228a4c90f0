#!/usr/bin/env python3
"""Seeds for the targets whose input is not a picture file alone: each picture of the given
folders becomes an in-memory request (40-byte header, then the picture) and a pair of pictures
for the similarity target. Usage: make_seeds.py OUT_DIR PICTURE_DIR..."""
import pathlib
import struct
import sys

KINDS = {".jpg": 0, ".jpeg": 0, ".gif": 2}


def request(kind: int, image: bytes, type_text: bytes) -> bytes:
    header = struct.pack("<I4s8sB3xiq8s", 40, b"\0" * 4, b"fuzzseed", 0, kind, len(image),
                         type_text[:8].ljust(8, b"\0"))
    return header + image


def main() -> None:
    out = pathlib.Path(sys.argv[1])
    pictures = sorted(p for d in sys.argv[2:] for p in pathlib.Path(d).rglob("*") if p.is_file())
    (out / "memory_request").mkdir(parents=True, exist_ok=True)
    (out / "similar").mkdir(parents=True, exist_ok=True)
    jpegs = []
    for p in pictures:
        kind = KINDS.get(p.suffix.lower())
        if kind is None:
            continue
        data = p.read_bytes()
        (out / "memory_request" / p.name).write_bytes(request(kind, data, p.suffix.encode()))
        if kind == 0:
            jpegs.append((p.name, data))
    for name, data in jpegs:
        # The similarity target splits its input at a 4-byte length: the picture against itself.
        (out / "similar" / name).write_bytes(struct.pack("<I", len(data)) + data + data)


if __name__ == "__main__":
    main()
