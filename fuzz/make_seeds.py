#!/usr/bin/env python3
"""Seeds for the fuzz targets, one folder each under OUT_DIR: the pictures of the given folders as
they are, as in-memory requests (40-byte header, then the picture) and as pairs for the
similarity target; and a few well-formed inputs of the targets that read no picture (a settings
file, command lines, window frames). Usage: make_seeds.py OUT_DIR PICTURE_DIR..."""
import pathlib
import struct
import sys

KINDS = {".jpg": 0, ".jpeg": 0, ".gif": 2}


def request(kind: int, image: bytes, type_text: bytes) -> bytes:
    header = struct.pack("<I4s8sB3xiq8s", 40, b"\0" * 4, b"fuzzseed", 0, kind, len(image),
                         type_text[:8].ljust(8, b"\0"))
    return header + image


def frame(message: int, payload: bytes) -> bytes:
    return struct.pack("<IIQQQ", 0x31575A4B, message, 7, 0, len(payload)) + payload


def utf16(text: str) -> bytes:
    return text.encode("utf-16-le")


FIXED = {
    "settings": [b"[register]\r\nDamageProportion=30\r\n",
                 b"; comment\n[other]\nDamageProportion=1\n[REGISTER]\n damageproportion = 0x1F\n"],
    "command_line": [utf16('"C:\\Program Files\\a.exe" /SendInfo Window "Scan" Attribute "{\\"a\\":1}"'),
                     utf16('prog a\\\\"b c" d\\ "" "x""y"')],
    "window_frame": [frame(0x4A, b"C:\\pictures\\photo.jpg\0"), frame(0x10, b"")],
}


def main() -> None:
    out = pathlib.Path(sys.argv[1])
    pictures = sorted(p for d in sys.argv[2:] for p in pathlib.Path(d).rglob("*") if p.is_file())
    for name in ["jpeg", "gif", "memory_request", "similar", *FIXED]:
        (out / name).mkdir(parents=True, exist_ok=True)
    for name, inputs in FIXED.items():
        for i, data in enumerate(inputs):
            (out / name / f"seed{i}").write_bytes(data)
    for p in pictures:
        kind = KINDS.get(p.suffix.lower())
        if kind is None:
            continue
        data = p.read_bytes()
        (out / ("jpeg" if kind == 0 else "gif") / p.name).write_bytes(data)
        (out / "memory_request" / p.name).write_bytes(request(kind, data, p.suffix.encode()))
        if kind == 0:
            # The similarity target splits its input at a 4-byte length: the picture and itself.
            (out / "similar" / p.name).write_bytes(struct.pack("<I", len(data)) + data + data)


if __name__ == "__main__":
    main()
