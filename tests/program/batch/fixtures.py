"""Small meshes written by the batch tests: a cube, the cube with one face gone, a sphere of
many faces, and files that are not meshes."""
import math
import struct

CUBE_V = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)]
CUBE_F = [(0, 2, 1), (0, 3, 2), (4, 5, 6), (4, 6, 7), (0, 1, 5), (0, 5, 4),
          (1, 2, 6), (1, 6, 5), (2, 3, 7), (2, 7, 6), (3, 0, 4), (3, 4, 7)]


def write_off(path, vertices, faces):
    with open(path, "w") as f:
        f.write("OFF\n%d %d 0\n" % (len(vertices), len(faces)))
        for v in vertices:
            f.write("%r %r %r\n" % tuple(float(x) for x in v))
        for t in faces:
            f.write("3 %d %d %d\n" % t)


def write_stl(path, vertices, faces):
    """Binary STL: every face stores its own corners."""
    out = bytearray(80) + struct.pack("<I", len(faces))
    for a, b, c in faces:
        out += struct.pack("<3f", 0, 0, 0)
        for i in (a, b, c):
            out += struct.pack("<3f", *vertices[i])
        out += b"\0\0"
    with open(path, "wb") as f:
        f.write(out)


def sphere(rings, sectors, scale=1.0):
    """A closed UV sphere, outward wound."""
    v = [(0, 0, scale)]
    for r in range(1, rings):
        t = math.pi * r / rings
        for s in range(sectors):
            p = 2 * math.pi * s / sectors
            v.append((scale * math.sin(t) * math.cos(p), scale * math.sin(t) * math.sin(p), scale * math.cos(t)))
    v.append((0, 0, -scale))
    f = []
    ring = lambda r, s: 1 + (r - 1) * sectors + s % sectors
    for s in range(sectors):
        f.append((0, ring(1, s), ring(1, s + 1)))
    for r in range(1, rings - 1):
        for s in range(sectors):
            a, b, c, d = ring(r, s), ring(r, s + 1), ring(r + 1, s), ring(r + 1, s + 1)
            f += [(a, c, d), (a, d, b)]
    last = len(v) - 1
    for s in range(sectors):
        f.append((last, ring(rings - 1, s + 1), ring(rings - 1, s)))
    return v, f


def write_set(folder):
    """The collection of the tests: solid, open, crossing, scaled and broken files."""
    import os
    os.makedirs(folder, exist_ok=True)
    write_stl(os.path.join(folder, "cube.stl"), CUBE_V, CUBE_F)
    write_stl(os.path.join(folder, "open.stl"), CUBE_V, CUBE_F[1:])
    # Two cubes pushed into each other: closed, but their faces cross.
    shifted = [(x + 0.5, y + 0.25, z + 0.125) for x, y, z in CUBE_V]
    write_stl(os.path.join(folder, "crossing.stl"), CUBE_V + shifted,
              CUBE_F + [(a + 8, b + 8, c + 8) for a, b, c in CUBE_F])
    v, f = sphere(12, 16, 250.0)  # in file units far from the unit cube
    write_stl(os.path.join(folder, "ball.stl"), v, f[:-3])
    with open(os.path.join(folder, "broken.stl"), "wb") as out:
        out.write(b"solid nothing\nthis is not a facet\n")
