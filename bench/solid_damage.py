#!/usr/bin/env python3
"""Damaged copies of solid meshes for bench/solid-bench.sh.

  solid_damage.py OUTDIR SOURCE.off...   writes OUTDIR/NAME-KIND.off for every source and kind,
                                         plus OUTDIR/sphere.off, torus.off and sphere1m-damaged.off
Kinds: hole (one small), bighole (a wide non-planar one), flips (a tenth of the faces), inside
(all turned), dups (copies, some reversed), fin (a face on an edge: non-manifold), nan (a
corner not a number), pushed (a vertex pushed through the far side), crack (a seam of
unjoined vertices), noisy (a soup written with float noise), mix (holes, flips and copies)."""
import math, os, random, sys

def read_off(path):
    with open(path) as f:
        words = f.read().split()
    assert words[0] == 'OFF'
    nv, nf = int(words[1]), int(words[2])
    at = 4
    v = [tuple(float(x) for x in words[at + 3 * i: at + 3 * i + 3]) for i in range(nv)]
    at += 3 * nv
    faces = []
    for _ in range(nf):
        k = int(words[at]); idx = [int(x) for x in words[at + 1: at + 1 + k]]; at += 1 + k
        faces += [(idx[0], idx[j], idx[j + 1]) for j in range(1, k - 1)]
    return v, faces

def write_off(path, v, f):
    with open(path, 'w') as out:
        out.write('OFF\n%d %d 0\n' % (len(v), len(f)))
        out.write(''.join('%.9g %.9g %.9g\n' % p for p in v))
        out.write(''.join('3 %d %d %d\n' % t for t in f))

def sphere(rings, segs, r=1.0):
    v = [(0.0, 0.0, r)]
    for i in range(1, rings + 1):
        th = math.pi * i / (rings + 1)
        for s in range(segs):
            ph = 2 * math.pi * s / segs
            v.append((r * math.sin(th) * math.cos(ph), r * math.sin(th) * math.sin(ph), r * math.cos(th)))
    v.append((0.0, 0.0, -r)); south = len(v) - 1
    at = lambda i, s: 1 + (i - 1) * segs + s % segs
    f = []
    for s in range(segs):
        f += [(0, at(1, s), at(1, s + 1)), (south, at(rings, s + 1), at(rings, s))]
    for i in range(1, rings):
        for s in range(segs):
            f += [(at(i, s), at(i + 1, s), at(i + 1, s + 1)), (at(i, s), at(i + 1, s + 1), at(i, s + 1))]
    return v, f

def torus(n, m, R=1.0, r=0.35):
    v = [((R + r * math.cos(2 * math.pi * j / m)) * math.cos(2 * math.pi * i / n),
          (R + r * math.cos(2 * math.pi * j / m)) * math.sin(2 * math.pi * i / n),
          r * math.sin(2 * math.pi * j / m)) for i in range(n) for j in range(m)]
    at = lambda i, j: (i % n) * m + j % m
    f = []
    for i in range(n):
        for j in range(m):
            f += [(at(i, j), at(i + 1, j), at(i + 1, j + 1)), (at(i, j), at(i + 1, j + 1), at(i, j + 1))]
    return v, f

def centre(v, t):
    return tuple(sum(v[k][a] for k in t) / 3 for a in range(3))

def box(v):
    lo = [min(p[a] for p in v) for a in range(3)]; hi = [max(p[a] for p in v) for a in range(3)]
    return lo, hi

def damage(kind, v, f, rng):
    v = list(v); f = list(f)
    lo, hi = box(v); size = max(h - l for l, h in zip(lo, hi))
    if kind == 'hole':
        c = centre(v, f[rng.randrange(len(f))])
        f = [t for t in f if math.dist(centre(v, t), c) > 0.08 * size] if len(f) > 40 else f[1:]
    elif kind == 'bighole':
        c = centre(v, f[rng.randrange(len(f))])
        f = [t for t in f if math.dist(centre(v, t), c) > 0.3 * size]
    elif kind == 'flips':
        f = [(t[0], t[2], t[1]) if i % 10 == 3 else t for i, t in enumerate(f)]
    elif kind == 'inside':
        f = [(t[0], t[2], t[1]) for t in f]
    elif kind == 'dups':
        f = f + [f[i] for i in range(0, len(f), 17)] + [(f[i][0], f[i][2], f[i][1]) for i in range(5, len(f), 23)]
    elif kind == 'fin':
        t = f[len(f) // 3]; c = centre(v, t); mid = tuple((v[t[0]][a] + v[t[1]][a]) / 2 for a in range(3))
        cc = tuple(sum(p[a] for p in v) / len(v) for a in range(3))
        out = tuple(mid[a] + (mid[a] - cc[a]) * 0.3 for a in range(3))
        v.append(out); f.append((t[0], t[1], len(v) - 1))
    elif kind == 'nan':
        k = f[len(f) // 2][0]; v[k] = (float('nan'), v[k][1], v[k][2])
    elif kind == 'pushed':
        cc = tuple(sum(p[a] for p in v) / len(v) for a in range(3))
        k = f[len(f) // 2][0]; v[k] = tuple(cc[a] - (v[k][a] - cc[a]) * 1.2 for a in range(3))
    elif kind == 'crack':
        # Faces on one side of a plane get their own copies of the vertices on the seam.
        mid = (lo[0] + hi[0]) / 2; copy = {}
        out = []
        for t in f:
            if centre(v, t)[0] > mid:
                nt = []
                for k in t:
                    if k not in copy:
                        v.append(v[k]); copy[k] = len(v) - 1
                    nt.append(copy[k])
                t = tuple(nt)
            out.append(t)
        f = out
    elif kind == 'noisy':
        # A soup: every face with corners of its own, written with float noise.
        nv = []
        for t in f:
            for k in t:
                nv.append(tuple(x * (1 + rng.uniform(-3e-7, 3e-7)) for x in v[k]))
        f = [(3 * i, 3 * i + 1, 3 * i + 2) for i in range(len(f))]
        v = nv
    elif kind == 'mix':
        v, f = damage('flips', v, f, rng); v, f = damage('hole', v, f, rng); v, f = damage('dups', v, f, rng)
    return v, f

KINDS = ['hole', 'bighole', 'flips', 'inside', 'dups', 'fin', 'nan', 'pushed', 'crack', 'noisy', 'mix']

def main():
    outdir = sys.argv[1]; os.makedirs(outdir, exist_ok=True)
    rng = random.Random(27)
    sources = {'sphere': sphere(16, 24), 'torus': torus(32, 16)}
    for p in sys.argv[2:]:
        sources[os.path.splitext(os.path.basename(p))[0]] = read_off(p)
    for name, (v, f) in sources.items():
        write_off(os.path.join(outdir, name + '.off'), v, f)
        for kind in KINDS:
            dv, df = damage(kind, v, f, rng)
            write_off(os.path.join(outdir, '%s-%s.off' % (name, kind)), dv, df)
    # A 1,000,000-face sphere with 1 % of its faces damaged: half turned, half removed.
    v, f = sphere(705, 709)  # 999,690 faces
    out = []
    for i, t in enumerate(f):
        r = rng.random()
        if r < 0.005:
            continue
        out.append((t[0], t[2], t[1]) if r < 0.01 else t)
    write_off(os.path.join(outdir, 'sphere1m.off'), v, f)
    write_off(os.path.join(outdir, 'sphere1m-damaged.off'), v, out)

main()
