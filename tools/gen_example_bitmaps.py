#!/usr/bin/env python3
"""Writes the boundary bitmaps of the example projects (standard library only).

  gen_example_bitmaps.py channel2d OUT.bmp   channel: Blue inflow on the left, Black walls at
                                             top and bottom, a round Black obstacle, open right end
  gen_example_bitmaps.py cavity2d OUT.bmp    lid-driven cavity: Black walls, a Blue moving lid on top
  gen_example_bitmaps.py heated2d OUT.bmp    heated cavity: a hot Red wall on the left, a cold Cyan
                                             wall on the right, Black top and bottom
  gen_example_bitmaps.py duct3dXY OUT.bmp    3D flow past a cube (open sides), seen in the XY plane:
  gen_example_bitmaps.py duct3dYZ OUT.bmp    Blue inflow on the left; the cube's silhouette in each
  gen_example_bitmaps.py duct3dZX OUT.bmp    plane (the Black square) bounds it to a cube
  gen_example_bitmaps.py duct3dinlet OUT.bmp 3D open box for an STL body: Blue inflow on the left only
  gen_example_bitmaps.py sphere OUT.stl      ASCII STL of a sphere of radius 0.2 m about the origin
"""
import math
import struct
import sys

WHITE, BLACK, BLUE = (255, 255, 255), (0, 0, 0), (0, 0, 255)
RED, CYAN = (255, 0, 0), (0, 255, 255)


def channel2d(x, y, width, height):
    """320 x 120 pixels, two per grid node of the 160 x 60 example; y counted from the top."""
    if y < 3 or y >= height - 3:
        return BLACK
    if x < 4:
        return BLUE
    cx, cy, r = 80, height // 2, 15
    if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
        return BLACK
    return WHITE


def cavity2d(x, y, width, height):
    """256 x 256 pixels: the lid (top rows) Blue, the other three sides Black."""
    if y < 2:
        return BLUE
    if x < 2 or x >= width - 2 or y >= height - 2:
        return BLACK
    return WHITE


def heated2d(x, y, width, height):
    """160 x 160 pixels: Black top and bottom, Red left and Cyan right side walls."""
    if y < 2 or y >= height - 2:
        return BLACK
    if x < 2:
        return RED
    if x >= width - 2:
        return CYAN
    return WHITE


def duct3d_xy(x, y, width, height):
    """128 x 64 pixels over x in [0, 2] m and y in [0, 1] m."""
    if x < 2:
        return BLUE
    if 38 <= x < 58 and 22 <= y < 42:
        return BLACK
    return WHITE


def duct3d_yz(x, y, width, height):
    """64 x 64 pixels: z across, y up; the cube's square in the middle."""
    return BLACK if 22 <= x < 42 and 22 <= y < 42 else WHITE


def duct3d_zx(x, y, width, height):
    """128 x 64 pixels: x across, z up; the cube's square at the XY square's x."""
    return BLACK if 38 <= x < 58 and 22 <= y < 42 else WHITE


def duct3d_inlet(x, y, width, height):
    """128 x 64 pixels over x in [0, 2] m and y in [0, 1] m: only the Blue inflow column."""
    return BLUE if x < 2 else WHITE


def sphere_stl(radius=0.2, rings=12, segments=24):
    """Latitude-longitude triangles with outward normals."""
    def point(ring, seg):
        theta = math.pi * ring / rings
        phi = 2 * math.pi * seg / segments
        return (radius * math.sin(theta) * math.cos(phi), radius * math.sin(theta) * math.sin(phi),
                radius * math.cos(theta))

    facets = []
    for ring in range(rings):
        for seg in range(segments):
            a, b = point(ring, seg), point(ring, seg + 1)
            c, d = point(ring + 1, seg), point(ring + 1, seg + 1)
            if ring > 0:
                facets.append((a, c, b))
            if ring < rings - 1:
                facets.append((b, c, d))
    lines = ["solid sphere"]
    for t in facets:
        cx, cy, cz = (sum(v[n] for v in t) / 3 for n in range(3))
        norm = math.sqrt(cx * cx + cy * cy + cz * cz) or 1.0
        lines.append("  facet normal %e %e %e" % (cx / norm, cy / norm, cz / norm))
        lines.append("    outer loop")
        for v in t:
            lines.append("      vertex %e %e %e" % v)
        lines.append("    endloop")
        lines.append("  endfacet")
    lines.append("endsolid sphere")
    return ("\n".join(lines) + "\n").encode()


EXAMPLES = {
    "channel2d": (channel2d, 320, 120),
    "cavity2d": (cavity2d, 256, 256),
    "heated2d": (heated2d, 160, 160),
    "duct3dXY": (duct3d_xy, 128, 64),
    "duct3dYZ": (duct3d_yz, 64, 64),
    "duct3dZX": (duct3d_zx, 128, 64),
    "duct3dinlet": (duct3d_inlet, 128, 64),
}


def bmp_bytes(colour, width, height):
    """A 24-bit BMP; rows are stored bottom to top, each padded to four bytes."""
    row_size = (width * 3 + 3) // 4 * 4
    pixels = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = colour(x, y, width, height)
            row += bytes((b, g, r))
        row += b"\0" * (row_size - len(row))
        pixels += row
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + bytes(pixels)


if __name__ == "__main__":
    if len(sys.argv) != 3 or (sys.argv[1] not in EXAMPLES and sys.argv[1] != "sphere"):
        sys.exit(__doc__)
    if sys.argv[1] == "sphere":
        data = sphere_stl()
    else:
        colour, width, height = EXAMPLES[sys.argv[1]]
        data = bmp_bytes(colour, width, height)
    with open(sys.argv[2], "wb") as f:
        f.write(data)
