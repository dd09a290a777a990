"""The torvane Python module: arrays in and out, the check, the repairs, simplification,
files and errors."""
import os
import pathlib
import re
import subprocess
import sys
import threading

import numpy as np
import pytest

import torvane

SOURCE = pathlib.Path(os.environ.get("TORVANE_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
CHECK_FIELDS = {"faces", "vertices", "components", "closed", "boundary_edges", "holes", "non_manifold_edges",
                "non_manifold_vertices", "degenerate_faces", "winding_conflicts", "area", "volume"}


def cube(open_top=False):
    v = np.array([[x, y, z] for z in (0, 1) for y in (0, 1) for x in (0, 1)], np.float32)
    quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    if open_top:
        quads = [q for q in quads if q != (4, 5, 7, 6)]
    f = [t for a, b, c, d in quads for t in ((a, b, c), (a, c, d))]
    return v, np.array(f)


def torus(rings=64, sides=32, big=1.0, small=0.3):
    u, w = np.meshgrid(np.arange(rings) * 2 * np.pi / rings, np.arange(sides) * 2 * np.pi / sides, indexing="ij")
    v = np.stack([(big + small * np.cos(w)) * np.cos(u), (big + small * np.cos(w)) * np.sin(u), small * np.sin(w)], -1)
    i = np.arange(rings)[:, None] * sides
    j = np.arange(sides)[None, :]
    a, b = i + j, (i + sides) % (rings * sides) + j
    c, d = (i + sides) % (rings * sides) + (j + 1) % sides, i + (j + 1) % sides
    f = np.concatenate([np.stack([a, b, c], -1).reshape(-1, 3), np.stack([a, c, d], -1).reshape(-1, 3)])
    return v.reshape(-1, 3).astype(np.float32), f


def wavy_sheet(n=40):
    x, y = np.meshgrid(np.linspace(0, 1, n), np.linspace(0, 1, n), indexing="ij")
    v = np.stack([x, y, 0.1 * np.sin(3 * x) * np.cos(2 * y)], -1).reshape(-1, 3).astype(np.float32)
    k = np.arange(n - 1)[:, None] * n + np.arange(n - 1)[None, :]
    f = np.concatenate([np.stack([k, k + n, k + n + 1], -1).reshape(-1, 3), np.stack([k, k + n + 1, k + 1], -1).reshape(-1, 3)])
    return v, f


def manifold_and_closed(r):
    return r["closed"] and r["non_manifold_edges"] == 0 and r["non_manifold_vertices"] == 0


def test_arrays_are_views_until_the_mesh_changes():
    v, f = cube()
    m = torvane.Mesh(v, f)
    assert m.vertices.dtype == np.float32 and m.vertices.shape == (8, 3)
    assert m.faces.dtype == np.uint32 and m.faces.shape == (12, 3)
    np.testing.assert_array_equal(m.faces, f)
    a, b = m.vertices, m.vertices
    assert np.shares_memory(a, b)
    a *= 2  # writes go into the mesh
    assert m.check()["volume"] == pytest.approx(8.0)
    faces_before = m.faces.copy()
    old = m.faces
    m.subdivide()
    # The old array keeps the mesh as it was; a new one shows the change.
    np.testing.assert_array_equal(old, faces_before)
    assert m.faces.shape == (48, 3) and not np.shares_memory(old, m.faces)
    del m  # arrays outlive their mesh
    np.testing.assert_array_equal(old, faces_before)
    assert a.sum() == pytest.approx(24.0)


def test_check_reports_the_program_figures():
    closed = torvane.Mesh(*cube()).check()
    assert set(closed) == CHECK_FIELDS
    assert closed["closed"] and closed["holes"] == 0 and closed["components"] == 1
    assert closed["area"] == pytest.approx(6.0) and closed["volume"] == pytest.approx(1.0)
    open_box = torvane.Mesh(*cube(open_top=True)).check()
    assert not open_box["closed"]
    assert (open_box["boundary_edges"], open_box["holes"], open_box["faces"]) == (4, 1, 10)


def test_fill_holes_then_orient_closes_and_turns_outwards():
    v, f = cube(open_top=True)
    m = torvane.Mesh(v, f[:, ::-1])  # wound inwards
    assert m.fill_holes() == {"holes": 1, "faces_added": 2, "vertices_added": 0}
    r = m.orient()
    assert r["faces_turned"] == 12 and r["conflicts_left"] == 0
    after = m.check()
    assert manifold_and_closed(after) and after["volume"] == pytest.approx(1.0)


def test_make_solid_closes_and_turns_outwards_and_leaves_solids_alone():
    v, f = cube(open_top=True)
    m = torvane.Mesh(v, f[:, ::-1])  # open and wound inwards
    r = m.make_solid()
    assert r["solid"] and r["changed"] and r["holes_filled"] == 1 and r["self_intersecting_pairs_left"] == 0
    after = m.check()
    assert manifold_and_closed(after) and after["volume"] == pytest.approx(1.0)
    solid = torvane.Mesh(*cube())
    faces = solid.faces.copy()
    again = solid.make_solid()
    assert again["already_solid"] and not again["changed"]
    np.testing.assert_array_equal(solid.faces, faces)
    sv, sf = wavy_sheet(8)
    sv[:, 2] = 0  # flat: closing it encloses nothing
    sheet = torvane.Mesh(sv, sf)
    flat = sheet.make_solid()
    assert not flat["solid"] and not flat["changed"] and flat["message"].startswith("not solid")
    assert sheet.check()["faces"] == 2 * 7 * 7


@pytest.mark.parametrize("keep_vertices", [False, True])
def test_simplify_keeps_a_closed_surface_closed_and_near(keep_vertices):
    v, f = torus()
    m = torvane.Mesh(v, f)
    r = m.simplify(0.1, keep_vertices=keep_vertices)
    after = m.check()
    assert r["faces_before"] == 4096 and r["faces_after"] == after["faces"]
    assert after["faces"] <= 420 and manifold_and_closed(after) and after["components"] == 1
    assert after["winding_conflicts"] == 0 and after["degenerate_faces"] == 0
    assert 0 < r["error"] < 0.02
    # Every remaining vertex lies near the torus surface (tube radius 0.3 round the unit circle).
    p = m.vertices
    tube = np.hypot(np.hypot(p[:, 0], p[:, 1]) - 1.0, p[:, 2])
    assert np.abs(tube - 0.3).max() < 0.02
    if keep_vertices:  # the vertices are the input's own
        assert {tuple(x) for x in p} <= {tuple(x) for x in v}
    assert after["volume"] == pytest.approx(2 * np.pi**2 * 0.09, rel=0.05)


def test_simplify_stops_at_the_error_bound():
    v, f = torus()
    free = torvane.Mesh(v, f).simplify(0.1)
    bounded_mesh = torvane.Mesh(v, f)
    bound = free["error"] / 4
    bounded = bounded_mesh.simplify(0.1, error=bound)
    assert bounded["error"] <= bound
    assert bounded["faces_after"] > free["faces_after"]
    assert manifold_and_closed(bounded_mesh.check())


def test_simplify_keeps_borders():
    v, f = wavy_sheet()
    m = torvane.Mesh(v, f)
    before = m.check()
    m.simplify(0.2)
    after = m.check()
    assert after["faces"] < before["faces"] * 0.25
    assert after["boundary_edges"] == before["boundary_edges"] and after["holes"] == 1
    assert after["non_manifold_edges"] == 0 and after["non_manifold_vertices"] == 0
    border = {tuple(x) for x in v if x[0] in (0, 1) or x[1] in (0, 1)}
    kept = {tuple(x) for x in m.vertices}
    assert border <= kept


def test_repairs_without_a_view():
    v, f = cube()
    # A dead face, an unused vertex, a split corner for the weld.
    v2 = np.vstack([v, [[5, 5, 5]], [v[7] + 1e-4]]).astype(np.float32)
    f2 = f.copy()
    first = np.where((f2 == 7).any(1))[0][0]  # one face takes the split-off corner
    f2[first][f2[first] == 7] = 9
    m = torvane.Mesh(v2, np.vstack([f2, [[0, 0, 1]]]))
    assert not m.check()["closed"]
    assert m.remove_dead_faces() == 1
    assert m.weld(1e-3) == 1
    assert m.remove_unused_vertices() == 0  # the weld has dropped the unused vertex already
    assert manifold_and_closed(m.check()) and m.check()["vertices"] == 8

    w = torvane.Mesh(v2, np.vstack([f, [[0, 0, 1]]]))
    assert w.remove_unused_vertices() == 2 and w.remove_dead_faces() == 1

    two = np.vstack([f, f + 8])
    ids = torvane.Mesh(np.vstack([v, v + 3]), two).chunks()
    np.testing.assert_array_equal(ids, [0] * 12 + [1] * 12)

    assert torvane.Mesh(*cube()).subdivide() == 48


def test_collided_edges_finds_a_piercing_edge():
    # A thin upright sliver through a flat triangle: two of its sides pierce it, no side of the
    # flat one pierces the sliver.
    v = np.array([[0, 0, 0], [2, 0, 0], [0, 2, 0], [0.5, 0.5, -1], [0.5, 0.5, 1], [0.5, 0.6, 1]], np.float32)
    hit = torvane.Mesh(v, [[0, 1, 2], [3, 4, 5]]).collided_edges()
    assert sorted(map(tuple, hit)) == [(3, 4), (3, 5)]
    assert torvane.Mesh(*cube()).collided_edges().shape == (0, 2)


def test_files_round_trip(tmp_path):
    m = torvane.Mesh(*torus(16, 8))
    for name in ("t.off", "t.stl", "t.3ds", "t.obj"):
        m.save(str(tmp_path / name))
        back = torvane.load(str(tmp_path / name))
        assert back.check()["faces"] == 256 and manifold_and_closed(back.check())
        np.testing.assert_allclose(np.sort(back.vertices, 0), np.sort(m.vertices, 0), atol=1e-4)
    knot = torvane.load(str(SOURCE / "samples" / "knot.3ds"))
    assert knot.check()["faces"] > 0


def test_errors_carry_the_program_messages(tmp_path):
    with pytest.raises(OSError, match="cannot read .*missing.stl"):
        torvane.load(str(tmp_path / "missing.stl"))
    junk = tmp_path / "junk.3ds"
    junk.write_bytes(b"not a mesh at all")
    with pytest.raises(ValueError, match="no face could be read from|Not an 3d object file"):
        torvane.load(str(junk))
    with pytest.raises(ValueError, match="names vertex 5"):
        torvane.Mesh(np.zeros((3, 3)), [[0, 1, 5]])
    with pytest.raises(ValueError, match=r"\(N, 3\)"):
        torvane.Mesh(np.zeros((3, 2)), [[0, 1, 2]])
    m = torvane.Mesh(*cube())
    with pytest.raises(ValueError, match="ratio"):
        m.simplify(1.5)
    with pytest.raises(OSError, match="extension"):
        m.save(str(tmp_path / "cube.xyz"))


def test_threads_simplify_side_by_side():
    v, f = torus(128, 64)
    expected = torvane.Mesh(v, f)
    expected.simplify(0.05)
    meshes = [torvane.Mesh(v, f) for _ in range(3)]
    threads = [threading.Thread(target=m.simplify, args=(0.05,)) for m in meshes]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for m in meshes:
        np.testing.assert_array_equal(m.faces, expected.faces)
        np.testing.assert_array_equal(m.vertices, expected.vertices)
    # Threads sharing one mesh take turns: each sees it before or after a change, never halfway.
    shared = torvane.Mesh(v, f)
    seen = []
    readers = [threading.Thread(target=lambda: seen.extend(shared.check()["faces"] for _ in range(20)))
               for _ in range(2)]
    writer = threading.Thread(target=lambda: [shared.simplify(0.5) for _ in range(3)])
    for t in readers + [writer]:
        t.start()
    for t in readers + [writer]:
        t.join()
    assert set(seen) <= {len(f), len(f) // 2, len(f) // 4, len(f) // 8}
    assert manifold_and_closed(shared.check()) and shared.check()["faces"] == len(f) // 8


def test_readme_example_runs_as_written(tmp_path):
    readme = (SOURCE / "README.md").read_text()
    section = readme[readme.index("## Python"):]
    code = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    folder = tmp_path / "meshes"
    folder.mkdir()
    (folder / "knot.3ds").write_bytes((SOURCE / "samples" / "knot.3ds").read_bytes())
    torvane.Mesh(*cube(open_top=True)).save(str(folder / "box.off"))
    subprocess.run([sys.executable, "-c", code], cwd=tmp_path, check=True, env=os.environ.copy())
    rows = (tmp_path / "report.csv").read_text().splitlines()
    assert rows[0] == "file,faces,closed,holes,volume,solid"
    box = next(r for r in rows if r.startswith("box.off,")).split(",")
    assert box[1:4] == ["12", "True", "0"] and float(box[4]) == pytest.approx(1.0) and box[5] == "True"
    assert any(r.startswith("knot.3ds,") for r in rows)
