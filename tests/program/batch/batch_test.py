"""The batch subcommands end to end: exit codes, JSON Lines records, repair outputs, the same
bytes for any thread count, --skip-existing, interrupted runs and the progress line.
Usage: batch_test.py TORVANE"""
import hashlib
import json
import os
import pty
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET
import zipfile

import fixtures

TORVANE = None
CHECK_FIELDS = ["faces", "vertices", "components", "closed", "boundary_edges", "holes", "non_manifold_edges",
                "non_manifold_vertices", "degenerate_faces", "duplicate_faces", "winding_conflicts",
                "self_intersecting_pairs", "oriented", "solid", "area", "volume", "euler_characteristic"]
FILES = ["cube.stl", "open.stl", "crossing.stl", "ball.stl", "broken.stl"]


def run(args, cwd, **kw):
    return subprocess.run([TORVANE] + args, cwd=cwd, capture_output=True, text=True, timeout=120, **kw)


def records(text):
    return [json.loads(line) for line in text.splitlines()]


def without_time(text):
    return re.sub(r'"time":[0-9.e+-]+', '"time":0', text)


def slurp(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


def read_stl(path):
    """The triangles of a binary STL as tuples of corner tuples."""
    data = slurp(path, "rb")
    n = struct.unpack_from("<I", data, 80)[0]
    return [tuple(struct.unpack_from("<3f", data, 84 + 50 * i + 12 + 12 * k) for k in range(3)) for i in range(n)]


class Batch(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        fixtures.write_set(os.path.join(self.dir, "parts"))
        self.parts = ["parts/" + f for f in FILES]

    def tearDown(self):
        self.tmp.cleanup()

    def test_each_exit_code_and_the_worst_of_several(self):
        blocker = os.path.join(self.dir, "a-file")
        open(blocker, "w").close()
        v, f = fixtures.sphere(200, 400)
        fixtures.write_stl(os.path.join(self.dir, "big.stl"), v, f)
        cases = [
            (["check", "parts/cube.stl"], 0, "ok"),
            (["check", "parts/open.stl"], 1, "not-solid"),
            (["check", "parts/cube.stl", "--bogus"], 64, None),
            (["repair", "parts/cube.stl"], 64, None),
            (["repair", "parts/cube.stl", "-o", "out.xyz"], 64, None),
            (["repair", "parts/cube.stl", "--steps", "weld,polish", "-o", "o.stl"], 64, None),
            (["repair", "parts/cube.stl", "--steps", "simplify", "--ratio", "1.5", "-o", "o.stl"], 64, None),
            (["check", "parts/broken.stl"], 65, "unreadable"),
            (["check", "parts/none.stl"], 66, "missing"),
            (["repair", "parts/cube.stl", "-o", "a-file/x.stl"], 73, "cannot-write"),
            (["check", "parts/cube.stl", "--max-faces", "11"], 75, "face-limit"),
            (["repair", "big.stl", "-o", "big-out.stl", "--time-limit", "0.05"], 75, "time-limit"),
            (["check", "parts/cube.stl", "parts/open.stl", "parts/none.stl", "parts/broken.stl"], 66, None),
            (["check", "parts/open.stl", "parts/cube.stl"], 1, None),
        ]
        for args, code, status in cases:
            with self.subTest(args=args):
                r = run(args + ["--json"], self.dir)
                self.assertEqual(r.returncode, code, r.stderr)
                if status:
                    self.assertEqual(records(r.stdout)[-1]["status"], status)
                if code == 64:
                    self.assertIn("exit codes", r.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "big-out.stl")))
        self.assertEqual([p for p in os.listdir(self.dir) if p.startswith(".torvane")], [])
        help = run(["repair", "--help"], self.dir)
        self.assertEqual(help.returncode, 0)
        for code in ["0 success", "64 usage", "65 unreadable", "66 input missing", "73 cannot write", "75 time"]:
            self.assertIn(code, help.stdout)

    def test_check_records_are_json_lines_with_the_figures(self):
        r = run(["check", "--json"] + self.parts, self.dir)
        self.assertEqual(r.returncode, 65)
        rec = records(r.stdout)
        self.assertEqual([x["path"] for x in rec], self.parts)
        for x, path in zip(rec, self.parts):
            self.assertEqual(x["sha256"], hashlib.sha256(slurp(os.path.join(self.dir, path), "rb")).hexdigest())
            self.assertIsInstance(x["time"], (int, float))
            self.assertEqual(x["version"], rec[0]["version"])
            if x["status"] != "unreadable":
                self.assertEqual(sorted(k for k in x if k in CHECK_FIELDS), sorted(CHECK_FIELDS))
        cube, opened, crossing, ball, broken = rec
        self.assertEqual((cube["faces"], cube["vertices"], cube["euler_characteristic"]), (12, 8, 2))
        self.assertEqual((cube["solid"], cube["closed"], cube["oriented"], cube["status"]), (True, True, True, "ok"))
        self.assertAlmostEqual(cube["area"], 6)
        self.assertAlmostEqual(cube["volume"], 1)
        self.assertEqual((opened["holes"], opened["boundary_edges"], opened["closed"]), (1, 3, False))
        self.assertEqual(opened["status"], "not-solid")
        self.assertEqual((crossing["closed"], crossing["components"], crossing["solid"]), (True, 2, False))
        self.assertGreater(crossing["self_intersecting_pairs"], 0)
        self.assertEqual(cube["self_intersecting_pairs"] + ball["self_intersecting_pairs"], 0)
        self.assertEqual(ball["holes"], 1)
        self.assertEqual((broken["status"], broken.get("faces")), ("unreadable", None))
        self.assertIn("error", broken)
        text = run(["check", "parts/cube.stl"], self.dir).stdout
        self.assertIn("Self-intersecting pairs: 0", text)
        self.assertIn("Solid: yes", text)

    def test_repair_writes_solids_in_file_units_with_a_report(self):
        r = run(["repair", "-o", "out", "--report", "report.jsonl"] + self.parts, self.dir)
        self.assertEqual(r.returncode, 65, r.stderr)  # broken.stl is the worst
        rec = records(slurp(os.path.join(self.dir, "report.jsonl")))
        self.assertEqual([x["path"] for x in rec], self.parts)
        byname = {os.path.basename(x["path"]): x for x in rec}
        for name in ["cube.stl", "open.stl", "ball.stl"]:
            x = byname[name]
            self.assertEqual((x["status"], x["after"]["solid"], x["output"]), ("ok", True, "out/" + name))
            self.assertEqual([s["step"] for s in x["steps"]], ["make-solid"])
        self.assertEqual(byname["open.stl"]["steps"][0]["holes_filled"], 1)
        self.assertEqual(byname["open.stl"]["before"]["solid"], False)
        # Two crossing boxes: the default chain cuts out the crossing and ends solid.
        crossing = byname["crossing.stl"]
        self.assertGreater(crossing["before"]["self_intersecting_pairs"], 0)
        self.assertEqual((crossing["status"], crossing["after"]["solid"], crossing["after"]["self_intersecting_pairs"]),
                         ("ok", True, 0))
        self.assertEqual(byname["broken.stl"]["status"], "unreadable")
        self.assertFalse(os.path.exists(os.path.join(self.dir, "out", "broken.stl")))
        # The ball's corners keep their file coordinates (radius 250), bit for bit.
        corners_in = {c for t in read_stl(os.path.join(self.dir, "parts/ball.stl")) for c in t}
        corners_out = {c for t in read_stl(os.path.join(self.dir, "out/ball.stl")) for c in t}
        self.assertEqual(corners_in, corners_out)
        again = run(["check", "--json", "out/open.stl", "out/ball.stl"], self.dir)
        self.assertEqual(again.returncode, 0)
        self.assertTrue(all(x["solid"] for x in records(again.stdout)))
        # Steps by the window's labels; the view-based and crack steps run too. A small cube
        # inside a large one loses its faces to "Rm ins fac".
        inner = [(0.4 + 0.2 * x, 0.4 + 0.2 * y, 0.4 + 0.2 * z) for x, y, z in fixtures.CUBE_V]
        fixtures.write_stl(os.path.join(self.dir, "nested.stl"), fixtures.CUBE_V + inner,
                           fixtures.CUBE_F + [(a + 8, b + 8, c + 8) for a, b, c in fixtures.CUBE_F])
        r = run(["repair", "nested.stl", "-o", "x.off", "--json", "--steps",
                 "Rm dead tr,cracks,inside-faces,fill holes,orient"], self.dir)
        x = records(r.stdout)[0]
        self.assertEqual([s["step"] for s in x["steps"]], ["dead-faces", "cracks", "inside-faces", "fill-holes", "orient"])
        self.assertTrue(all(s["done"] for s in x["steps"]))
        self.assertEqual((x["steps"][2]["faces_removed"], x["after"]["faces"], x["after"]["solid"]), (12, 12, True))

    def test_same_bytes_for_any_thread_count(self):
        n = str(os.cpu_count())
        seen = None
        for jobs, threads in [("1", "1"), ("2", "2"), (n, n), ("1", n)]:
            out = "out-%s-%s" % (jobs, threads)
            r = run(["repair", "-o", out, "-j", jobs, "--threads", threads, "--report", out + ".jsonl"] + self.parts, self.dir)
            c = run(["check", "--json", "-j", jobs, "--threads", threads] + self.parts, self.dir)
            files = {f: slurp(os.path.join(self.dir, out, f), "rb") for f in sorted(os.listdir(os.path.join(self.dir, out)))}
            report = without_time(slurp(os.path.join(self.dir, out + ".jsonl"))).replace(out + "/", "OUT/")
            got = (r.returncode, c.returncode, without_time(c.stdout), report, files)
            if seen is None:
                seen = got
                self.assertEqual(len(files), 4)
            else:
                self.assertEqual(got, seen, "-j %s --threads %s" % (jobs, threads))

    def test_skip_existing_passes_over_written_outputs(self):
        args = ["repair", "-o", "out", "--report", "r.jsonl", "--skip-existing", "parts/cube.stl", "parts/open.stl"]
        self.assertEqual(run(args, self.dir).returncode, 0)
        cube = os.path.join(self.dir, "out/cube.stl")
        before = os.stat(cube).st_mtime_ns
        os.remove(os.path.join(self.dir, "out/open.stl"))
        self.assertEqual(run(args, self.dir).returncode, 0)
        rec = records(slurp(os.path.join(self.dir, "r.jsonl")))
        self.assertEqual([x["status"] for x in rec], ["skipped", "ok"])
        self.assertEqual(os.stat(cube).st_mtime_ns, before)
        self.assertTrue(os.path.exists(os.path.join(self.dir, "out/open.stl")))

    def test_a_killed_run_leaves_whole_files_or_none(self):
        v, f = fixtures.sphere(300, 600, 3.0)
        fixtures.write_stl(os.path.join(self.dir, "big.stl"), v, f[:-1])
        expected = len(f)  # the hole closed again
        for sig in (signal.SIGTERM, signal.SIGKILL):
            for delay in (0.05, 0.2, 0.4, 0.8):
                out = os.path.join(self.dir, "out")
                p = subprocess.Popen([TORVANE, "repair", "big.stl", "parts/cube.stl", "-o", "out", "--report", "r.jsonl"],
                                     cwd=self.dir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(delay)
                p.send_signal(sig)
                p.wait(60)
                time.sleep(0.1)  # a child killed with its parent is gone a moment later
                left = sorted(os.listdir(out)) if os.path.isdir(out) else []
                with self.subTest(signal=sig, delay=delay, left=left):
                    if sig == signal.SIGTERM:
                        self.assertTrue(set(left) <= {"big.stl", "cube.stl"}, left)
                    for name in left:
                        if name.endswith(".stl"):
                            faces = len(read_stl(os.path.join(out, name)))
                            self.assertEqual(faces, expected if name == "big.stl" else 12)
                    if p.returncode in (0, 1):
                        self.assertEqual(len(records(slurp(os.path.join(self.dir, "r.jsonl")))), 2)
                    else:
                        self.assertFalse(os.path.exists(os.path.join(self.dir, "r.jsonl")))
                subprocess.run(["rm", "-rf", out, os.path.join(self.dir, "r.jsonl")])

    def test_progress_line_only_on_a_terminal(self):
        # Wound inside out, so that make solid turns every face: long enough for its share done
        # to be shown beside the step.
        v, f = fixtures.sphere(300, 400)
        fixtures.write_stl(os.path.join(self.dir, "ball2.stl"), v, [(a, c, b) for a, b, c in f])
        args = ["repair", "-o", "out", "ball2.stl"] + self.parts[:3]
        master, slave = pty.openpty()
        p = subprocess.Popen([TORVANE] + args, cwd=self.dir, stdout=subprocess.PIPE, stderr=slave)
        os.close(slave)
        seen = b""
        while True:
            ready, _, _ = select.select([master], [], [], 30)
            if not ready:
                break
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
        p.wait(30)
        p.stdout.close()
        os.close(master)
        self.assertIn(b"\r\x1b[K[0/4] 0% ball2.stl", seen)
        self.assertRegex(seen, rb"\[\d/4\] \d+% \w+\.stl: (check|make-solid|write) [1-4]/4")
        self.assertRegex(seen, rb"\r\x1b\[K\[0/4\] 0% ball2\.stl: make-solid 2/4 [1-9]\d?%")
        self.assertNotIn(b"\n", seen.replace(b"\r\n", b"\n").split(b"\r\x1b[K")[-1])  # the line is cleared at the end
        quiet = run(args, self.dir)  # standard error is a pipe here
        self.assertEqual(quiet.stderr, "")
        self.assertEqual(len(quiet.stdout.splitlines()), 4)

    def test_no_window_surface_or_frame_buffers(self):
        def peak_kb(args):
            probe = ("import resource, subprocess, sys; subprocess.run(sys.argv[1:], capture_output=True); "
                     "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
            return int(subprocess.run([sys.executable, "-c", probe, TORVANE] + args, cwd=self.dir,
                                      capture_output=True, text=True, check=True).stdout)
        window = peak_kb(["--headless", "--frames", "1", "-e", "stats", "parts/cube.stl"])
        # The headless surface alone is 1920 x 1080 x 4 bytes, the frame buffers several times that.
        # A headless script that shows no picture keeps neither, as a batch run does.
        for args in (["check", "parts/cube.stl"], ["--headless", "-e", "stats", "parts/cube.stl"]):
            kb = peak_kb(args)
            self.assertLess(kb, window - 16 * 1024, (args, kb, window))

    def test_3mf_round_trip_read_by_a_second_reader(self):
        r = run(["convert", "parts/ball.stl", "-o", "ball.3mf"], self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        # The package read as plain zip and XML.
        z = zipfile.ZipFile(os.path.join(self.dir, "ball.3mf"))
        model = ET.fromstring(z.read("3D/3dmodel.model"))
        ns = {"m": "http://schemas.microsoft.com/3dmanufacturing/core/2015/02"}
        self.assertEqual(model.get("unit"), "millimeter")
        verts = [tuple(float(v.get(k)) for k in "xyz") for v in model.iterfind(".//m:vertex", ns)]
        tris = [tuple(int(t.get(k)) for k in ("v1", "v2", "v3")) for t in model.iterfind(".//m:triangle", ns)]
        original = read_stl(os.path.join(self.dir, "parts/ball.stl"))
        self.assertEqual(len(tris), len(original))
        as_read = sorted(tuple(verts[i] for i in t) for t in tris)
        expected = sorted(tuple(tuple(round(x, 6) for x in c) for c in t) for t in original)
        for a, b in zip(as_read, expected):
            for p, q in zip(a, b):
                for x, y in zip(p, q):
                    self.assertAlmostEqual(x, y, delta=1e-5 * max(1.0, abs(y)))  # six decimals
        # Back through our own reader: the same figures, and the same bytes when written twice.
        a = records(run(["check", "--json", "parts/ball.stl"], self.dir).stdout)[0]
        b = records(run(["check", "--json", "ball.3mf"], self.dir).stdout)[0]
        for k in ["faces", "vertices", "holes", "boundary_edges", "components", "euler_characteristic"]:
            self.assertEqual(a[k], b[k], k)
        self.assertAlmostEqual(a["area"], b["area"], delta=1e-4 * a["area"])
        run(["convert", "ball.3mf", "-o", "again.3mf"], self.dir)
        run(["convert", "ball.3mf", "-o", "again2.3mf"], self.dir)
        self.assertEqual(slurp(os.path.join(self.dir, "again.3mf"), "rb"), slurp(os.path.join(self.dir, "again2.3mf"), "rb"))


if __name__ == "__main__":
    TORVANE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
