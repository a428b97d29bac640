#!/usr/bin/env python3
"""Writes the seed corpora of fuzz/corpus/<target>/: the examples' and golden files, the bad
inputs found so far (../shared/data/bad-inputs/), and small files made here for the readers
whose inputs an earlier run writes (bmp.txt, dumps, logs, small bitmaps and STL models).
Run from the repository root; the corpora are committed, this script only remakes them."""
import os
import shutil
import struct
import sys

ROOT = os.getcwd()
CORPUS = os.path.join(ROOT, "fuzz", "corpus")
BAD = os.path.join(ROOT, "..", "shared", "data", "bad-inputs")
SEP = b"\n=====\n"


def put(target, name, data):
    os.makedirs(os.path.join(CORPUS, target), exist_ok=True)
    with open(os.path.join(CORPUS, target, name), "wb") as f:
        f.write(data)


def copy(target, path, name=None):
    with open(path, "rb") as f:
        put(target, name or os.path.basename(path), f.read())


# param.txt: every example, the new-project golden file, the bad inputs.
for ex in sorted(os.listdir(os.path.join(ROOT, "examples"))):
    copy("param_file", os.path.join(ROOT, "examples", ex, "input", "param.txt"), ex + "_param.txt")
copy("param_file", os.path.join(ROOT, "tests", "case", "data", "new_project_param.txt"))
copy("viz_settings", os.path.join(ROOT, "tests", "case", "data", "default_viz.txt"))
put("history_file", "typical", b"fontSize 16\nlangFlag 1\nabsProjPath /home/user/My Projects/cavity/\ndx11_use 1\n")
put("history_file", "crlf", b"FONTSIZE 20\r\nabsProjPath ./a b/\r\n")
if os.path.isdir(BAD):
    prefix = {"param_file-": "param_file", "viz_settings-": "viz_settings",
              "history-": "history_file", "bmp_image-": "bmp_image"}
    for name in sorted(os.listdir(BAD)):
        for p, target in prefix.items():
            if name.startswith(p):
                copy(target, os.path.join(BAD, name))

# bmp.txt as the program writes it (CR LF line ends), and one with settings.
def bmp_txt(codes):
    lines = ["iNumBcColor  ColorsCodes[]  StretchPlane[]  SubtractFlag[]  R[]   G[]   B[]"]
    for e in range(51):
        code, stretch, sub, r, g, b = codes.get(e, (0, 3, 1, 255 if e % 2 == 0 else 0, 255 if e % 2 == 0 else 0, 255 if e % 2 == 0 else 0))
        lines.append("%3d      %15d     %1d               %1d              %3d   %3d   %3d" % (e, code, stretch, sub, r, g, b))
    lines.append("iNumBcColor  numColorsOrder")
    for e in range(51):
        lines.append("%3d        %3d" % (e, e))
    lines.append("/*------------------*/")
    return ("\r\n".join(lines) + "\r\n").encode()

presets = {0: (0xFFFFFFFF, 3, 1, 255, 255, 255), 1: (0xFF000000, 3, 1, 0, 0, 0), 2: (0xFF0000FF, 3, 1, 0, 0, 255),
           8: (1, 3, 1, 255, 255, 255), 9: (0xFF102030, 0, 0, 16, 32, 48)}
put("bmp_txt", "written", bmp_txt(presets))
put("bmp_txt", "truncated", bmp_txt(presets)[:700])

# Bitmaps: small ones of each layout (the examples' are large for a fuzzer).
def bmp(width, height, bpp, pixel, palette=None, compression=0, masks=None, header=40, top_down=False):
    body = b""
    if masks and header == 40:
        body += b"".join(struct.pack("<I", m) for m in masks)
    if palette:
        body += b"".join(struct.pack("<BBBB", c & 255, (c >> 8) & 255, c >> 16, 0) for c in palette)
    offset = 14 + header + len(body)
    row_bytes = (width * bpp + 31) // 32 * 4
    rows = []
    for r in range(height):
        y = r if top_down else height - 1 - r
        row = bytearray(row_bytes)
        for x in range(width):
            v = pixel(x, y)
            if bpp < 8:
                bit = x * bpp
                row[bit // 8] |= v << (8 - bpp - bit % 8)
            else:
                row[x * bpp // 8:(x + 1) * bpp // 8] = v.to_bytes(bpp // 8, "little")
        rows.append(bytes(row))
    info = struct.pack("<IiiHHIIiiII", header, width, -height if top_down else height, 1, bpp, compression,
                       row_bytes * height, 2835, 2835, len(palette or []), 0)
    info += b"\0" * (header - len(info))
    if masks and header > 40:
        info = info[:40] + b"".join(struct.pack("<I", m) for m in masks) + info[40 + 4 * len(masks):]
    data = info + body + b"".join(rows)
    return b"BM" + struct.pack("<IHHI", 14 + len(data), 0, 0, offset) + data

colours = [0xFFFFFF, 0x000000, 0x0000FF, 0xFF0000, 0x00FF00, 0xFFFF00, 0x00FFFF, 0xFF00FF]
pick = lambda x, y: (x // 2 + y) % 8
put("bmp_image", "rgb24.bmp", bmp(12, 8, 24, lambda x, y: colours[pick(x, y)]))
put("bmp_image", "rgb24_topdown.bmp", bmp(12, 8, 24, lambda x, y: colours[pick(x, y)], top_down=True))
put("bmp_image", "rgb32.bmp", bmp(6, 4, 32, lambda x, y: colours[pick(x, y)]))
put("bmp_image", "bitfields565.bmp", bmp(6, 4, 16, lambda x, y: 0xF800 if x % 2 else 0x001F, compression=3, masks=[0xF800, 0x07E0, 0x001F]))
put("bmp_image", "bitfields_v5.bmp", bmp(5, 3, 32, lambda x, y: colours[pick(x, y)], compression=3, masks=[0xFF0000, 0xFF00, 0xFF], header=124))
put("bmp_image", "palette8.bmp", bmp(10, 6, 8, pick, palette=colours))
put("bmp_image", "palette4.bmp", bmp(9, 5, 4, pick, palette=colours))
put("bmp_image", "mono.bmp", bmp(17, 3, 1, lambda x, y: (x + y) % 2, palette=[0, 0xFFFFFF]))

# STL: a binary and an ASCII two-facet model.
facets = [((0, 0, 1), ((0, 0, 0), (1, 0, 0), (0, 1, 0))), ((0, 0, 0), ((1, 0, 0), (1, 1, 0), (0, 1, 0)))]
binary = b"binary seed".ljust(80, b" ") + struct.pack("<I", len(facets))
for n, vs in facets:
    binary += struct.pack("<3f", *n) + b"".join(struct.pack("<3f", *v) for v in vs) + b"\0\0"
put("stl_model", "two_facets_binary.stl", binary)
text = "solid seed\n"
for n, vs in facets:
    text += "  facet normal %g %g %g\n    outer loop\n" % n
    text += "".join("      vertex %g %g %g\n" % v for v in vs)
    text += "    endloop\n  endfacet\n"
text += "endsolid seed\n"
put("stl_model", "two_facets_ascii.stl", text.encode())
put("stl_model", "two_facets_crlf.stl", text.replace("\n", "\r\n").encode())

# Dumps of the two cases of the dump_restart target (byte 0: 0 the 2D fluid case, 1 the 3D
# thermo-fluid case with age), as writeDump lays them out.
def info(cmode, deltat, time, n, ext):
    return (("cmode:   %2d\ndeltat:  %e\ntime:    %e\nmesh:    %8d   %8d   %8d\n" % ((cmode, deltat, time) + n)) +
            "x0-x1(m):   %e   %e\ny0-y1(m):   %e   %e\nz0-z1(m):   %e   %e\n" % ext).encode()

def raw(count, salt):
    return b"".join(struct.pack("<d", salt + 0.01 * i) for i in range(count))

two = info(0, 2.5e-4, 1.25, (6, 5, 1), (0, 1, 0, 0.8, 0, 0))
put("dump_restart", "fluid2d", b"\0" + SEP.join([two] + [raw(30, s) for s in range(5)]))
put("dump_restart", "fluid2d_missing_w", b"\0" + SEP.join([two, raw(30, 1), raw(30, 2), b"-", raw(30, 4), raw(30, 5)]))
put("dump_restart", "fluid2d_other_grid", b"\0" + SEP.join([info(0, 1e-3, 0.5, (3, 3, 1), (0, 1, 0, 0.8, 0, 0))] + [raw(9, s) for s in range(5)]))
three = info(1, 1e-4, 0.02, (4, 3, 3), (0, 0.3, 0, 0.2, 0, 0.2))
put("dump_restart", "thermo3d", b"\1" + SEP.join([three] + [raw(36, s) for s in range(8)]))
put("dump_restart", "negative_deltat", b"\0" + SEP.join([two.replace(b"2.500000e-04", b"-1.000000e-03")] + [raw(30, s) for s in range(5)]))
put("dump_restart", "nan_field", b"\0" + SEP.join([two, struct.pack("<d", float("nan")) * 30] + [raw(30, s) for s in range(4)]))

# Logs of the log_restore target (byte 0: probes, byte 1: switches).
header = ("%12s " * 13).rstrip() % ("ts", "time(s)", "x(m)", "y(m)", "z(m)", "rho(kg/m^3)", "u(m/s)", "v(m/s)", "w(m/s)", "T(K)", "massfr", "age(s)", "dP(Pa)")
def probe(x, y, z):
    return (header + "\n" + ("%12d " % 10) + " ".join("%12.5e" % v for v in (0.1, x, y, z) + (1.2, 0.5, 0, 0, 300, 0, 0, 0)) + "\n").encode()
def body_log(bits):
    line = "%12d %12.5e " % (10, 0.1) + "".join("%17d " % b for b in bits) + "%18.5e " % 0.0 * 54
    return ("%12s %12s " % ("ts", "time(s)") + "flags\n" + line + "\n").encode()
probes = [probe(0.05, 0.5, 0.1), probe(0.1234567, 1.0, 0.3), probe(0.0, 0.0, 0.0)]
put("log_restore", "three_probes_force", bytes([3, 0b0011]) + SEP.join(probes + [b"-"] * 7 + [body_log([1, 0, 1, 0, 0, 0, 0, 0, 1])]))
put("log_restore", "heat_loss", bytes([1, 0b1100]) + SEP.join([probes[0]] + [b"-"] * 9 + [b"-", body_log([0, 1, 0, 0, 0, 0, 0, 0, 0])]))
put("log_restore", "nan_probe", bytes([2, 0]) + SEP.join([probe(0.05, 0.5, 0.1), probe(float("nan"), 0.5, 0.1)]))
