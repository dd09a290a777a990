"""The README's "Repairing a collection" examples, run as written: GNU parallel on this machine
with a job killed halfway and --resume-failed finishing it, the same across two ssh hosts
(this machine through an sshd the test starts on a loopback port), and the Slurm array.
Usage: collection_test.py TORVANE README"""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import fixtures

TORVANE = README = None


def slurp(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


def section_blocks(readme):
    """The ```bash blocks of the README's "Repairing a collection" section, in order."""
    text = slurp(readme)
    start = text.index("## Repairing a collection")
    end = text.index("\n## ", start + 1)
    return re.findall(r"```bash\n(.*?)```", text[start:end], re.S)


def without_time(text):
    return re.sub(r'"time":[0-9.e+-]+', '"time":0', text)


def descendants_running(root_pid, needle):
    """Pids below root_pid (this test's own processes) whose command line holds `needle` and
    is a torvane repair, leaving out the per-file children (their parent is a torvane too)."""
    parent, cmd = {}, {}
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            stat = slurp("/proc/%s/stat" % d)
            parent[int(d)] = int(stat[stat.rindex(")") + 2:].split()[1])
            cmd[int(d)] = slurp("/proc/%s/cmdline" % d, "rb").split(b"\0")
        except (OSError, ValueError):
            continue

    def below(p):
        while p in parent and p > 1:
            if p == root_pid:
                return True
            p = parent[p]
        return False

    def is_repair(p):
        c = cmd.get(p, [])
        return len(c) > 1 and c[0].endswith(b"torvane") and c[1] == b"repair"

    return [p for p, c in cmd.items()
            if is_repair(p) and needle.encode() in c and not is_repair(parent.get(p, 0)) and below(p)]


class Collection(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = cls.tmp.name
        bin_dir = os.path.join(cls.dir, "bin")
        os.makedirs(bin_dir)
        os.symlink(TORVANE, os.path.join(bin_dir, "torvane"))
        cls.env = dict(os.environ, PATH=bin_dir + ":" + os.environ["PATH"])
        cls.work = os.path.join(cls.dir, "work")
        fixtures.write_set(os.path.join(cls.work, "parts"))
        # One file large enough to be killed halfway through.
        v, f = fixtures.sphere(400, 800, 5.0)
        fixtures.write_stl(os.path.join(cls.work, "parts", "big.stl"), v, f[:-2])
        cls.blocks = section_blocks(README)
        cls.sshd = None

    @classmethod
    def tearDownClass(cls):
        if cls.sshd:
            cls.sshd.kill()
            cls.sshd.wait()
            cls.sshd.stderr.close()
        cls.tmp.cleanup()

    def bash(self, script, cwd=None, background=False, env=None):
        args = dict(cwd=cwd or self.work, env=env or self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        p = subprocess.Popen(["bash", "-c", script], **args)
        return p if background else (p, *p.communicate(timeout=300))

    def kill_halfway(self, p, needle):
        """While `p` runs, waits for the repair of `needle` to run a while, then kills it."""
        deadline = time.time() + 120
        while time.time() < deadline and p.poll() is None:
            pids = descendants_running(os.getpid(), needle)  # the test's sshd's sessions too
            if pids:
                time.sleep(0.3)
                for pid in pids:
                    os.kill(pid, 9)
                return True
            time.sleep(0.02)
        return False

    def reference(self):
        """One torvane run over the whole list, the records every other run must give."""
        if not hasattr(self, "_reference"):
            ref = os.path.join(self.dir, "reference")
            shutil.copytree(os.path.join(self.work, "parts"), os.path.join(ref, "parts"))
            shutil.copy(os.path.join(self.work, "files.txt"), ref)
            files = slurp(os.path.join(ref, "files.txt")).split()
            subprocess.run([TORVANE, "repair", "-o", "repaired", "--report", "r.jsonl", "--quiet"] + files, cwd=ref)
            self.__class__._reference = (ref, without_time(slurp(os.path.join(ref, "r.jsonl"))))
        return self._reference

    def test_1_parallel_on_one_host_with_a_killed_job_resumed(self):
        first, resume = self.blocks[0], self.blocks[1]
        p = self.bash(first, background=True)
        self.assertTrue(self.kill_halfway(p, "parts/big.stl"), "the large file's job never ran")
        p.communicate(timeout=300)
        log = slurp(os.path.join(self.work, "repair.log"))
        big = [l.split("\t") for l in log.splitlines() if "parts/big.stl" in l]
        self.assertEqual(len(big), 1)
        self.assertTrue(big[0][6] != "0" or big[0][7] != "0", big)  # exit value or signal
        self.assertFalse(os.path.exists(os.path.join(self.work, "repaired", "big.stl")))
        self.assertEqual([d for d in os.listdir(os.path.join(self.work, "repaired")) if d.startswith(".")], [])

        _, out, err = self.bash(resume)
        log = slurp(os.path.join(self.work, "repair.log")).splitlines()
        last_big = [l.split("\t") for l in log if "parts/big.stl" in l][-1]
        self.assertEqual((last_big[6], last_big[7]), ("0", "0"), err)
        ref_dir, ref = self.reference()
        self.assertEqual(without_time(slurp(os.path.join(self.work, "report.jsonl"))), ref)
        for name in os.listdir(os.path.join(ref_dir, "repaired")):
            self.assertEqual(slurp(os.path.join(self.work, "repaired", name), "rb"),
                             slurp(os.path.join(ref_dir, "repaired", name), "rb"), name)

    def start_sshd(self):
        sshd = shutil.which("sshd") or "/usr/sbin/sshd"
        if not os.path.exists(sshd) or not shutil.which("ssh") or not shutil.which("rsync"):
            self.skipTest("sshd, ssh or rsync is not installed")
        keys = os.path.join(self.dir, "ssh")
        os.makedirs(keys)
        for k in ("host", "user"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", os.path.join(keys, k)], check=True)
        shutil.copy(os.path.join(keys, "user.pub"), os.path.join(keys, "authorized_keys"))
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        config = os.path.join(keys, "sshd_config")
        with open(config, "w") as f:
            f.write("Port %d\nListenAddress 127.0.0.1\nHostKey %s/host\nAuthorizedKeysFile %s/authorized_keys\n"
                    "PidFile %s/sshd.pid\nStrictModes no\nUsePAM no\nPasswordAuthentication no\n"
                    "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\nSetEnv PATH=%s\n"
                    % (port, keys, keys, keys, self.env["PATH"]))
        try:
            os.makedirs("/run/sshd", exist_ok=True)  # its privilege separation folder
        except OSError:
            pass
        self.__class__.sshd = subprocess.Popen([sshd, "-D", "-e", "-f", config], stdout=subprocess.DEVNULL,
                                               stderr=subprocess.PIPE)
        ssh = ("ssh -p %d -i %s/user -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes "
               "-o LogLevel=ERROR" % (port, keys))
        for _ in range(100):
            if self.sshd.poll() is not None:
                self.skipTest("sshd cannot start: " + self.sshd.stderr.read().decode(errors="replace").strip())
            if subprocess.run(ssh.split() + ["root@127.0.0.1" if os.getuid() == 0 else "127.0.0.1", "true"],
                              capture_output=True).returncode == 0:
                return ssh
            time.sleep(0.1)
        self.skipTest("no login through the test's sshd")

    def test_2_parallel_across_two_hosts_over_ssh(self):
        if not os.path.exists(os.path.join(self.work, "files.txt")):
            self.bash(self.blocks[0].splitlines()[0])
        ssh = self.start_sshd()
        user = "root@" if os.getuid() == 0 else ""
        # Two logins of this machine: parallel counts them as two hosts, each its own scratch
        # folder. The test's port and key reach ssh through PARALLEL_SSH, as a job log with
        # a whole ssh command in its host column cannot be read back by --resume-failed.
        with open(os.path.join(self.work, "hosts.txt"), "w") as f:
            f.write("2/%s127.0.0.1\n2/%slocalhost\n" % (user, user))
        self.env = dict(self.env, PARALLEL_SSH=ssh)
        block = self.blocks[2]
        p = self.bash(block, background=True)
        self.assertTrue(self.kill_halfway(p, "parts/big.stl"), "the large file's job never ran")
        p.communicate(timeout=300)
        self.assertFalse(os.path.exists(os.path.join(self.work, "parts", "big.fixed.stl")))
        log = [l.split("\t") for l in slurp(os.path.join(self.work, "hosts.log")).splitlines()[1:]]
        self.assertEqual(len({l[1] for l in log}), 2, "both hosts ran jobs")

        _, out, err = self.bash(block.replace("parallel ", "parallel --resume-failed ", 1))
        log = [l.split("\t") for l in slurp(os.path.join(self.work, "hosts.log")).splitlines()[1:]]
        last_big = [l for l in log if "parts/big.stl" in l[8]][-1]
        self.assertEqual((last_big[6], last_big[7]), ("0", "0"), err)
        self.assertGreater(int(last_big[4]), 0)  # the file was sent ...
        self.assertGreater(int(last_big[5]), 0)  # ... and the result came back
        ref_dir, ref = self.reference()
        merged = without_time(slurp(os.path.join(self.work, "hosts-report.jsonl")))
        self.assertEqual(re.sub(r'"output":"parts/(\w+)\.fixed\.stl"', r'"output":"repaired/\1.stl"', merged), ref)
        for name in os.listdir(os.path.join(ref_dir, "repaired")):
            back = os.path.join(self.work, "parts", name[:-4] + ".fixed.stl")
            self.assertEqual(slurp(back, "rb"), slurp(os.path.join(ref_dir, "repaired", name), "rb"), name)

    def test_3_slurm_array_slices(self):
        if not os.path.exists(os.path.join(self.work, "files.txt")):
            self.bash(self.blocks[0].splitlines()[0])
        script = self.blocks[3]
        self.assertIn("#SBATCH --array=0-3", script)
        run_dir = os.path.join(self.dir, "slurm")
        shutil.copytree(os.path.join(self.work, "parts"), os.path.join(run_dir, "parts"),
                        ignore=shutil.ignore_patterns("*.fixed.stl", "*.jsonl"))
        shutil.copy(os.path.join(self.work, "files.txt"), run_dir)
        for task in range(4):
            env = dict(self.env, SLURM_ARRAY_TASK_ID=str(task), SLURM_ARRAY_TASK_COUNT="4")
            self.bash(script, cwd=run_dir, env=env)
        files = slurp(os.path.join(run_dir, "files.txt")).split()
        lines = []
        for task in range(4):
            lines += slurp(os.path.join(run_dir, "reports", "shard-%d.jsonl" % task)).splitlines()
        lines.sort(key=lambda l: files.index(re.search(r'"path":"([^"]+)"', l).group(1)))
        _, ref = self.reference()
        self.assertEqual(without_time("\n".join(lines) + "\n"), ref)
        # Run again, every output is there: each task skips its files.
        self.bash(script, cwd=run_dir, env=dict(self.env, SLURM_ARRAY_TASK_ID="1", SLURM_ARRAY_TASK_COUNT="4"))
        again = slurp(os.path.join(run_dir, "reports", "shard-1.jsonl"))
        statuses = re.findall(r'"status":"([a-z-]+)"', again)
        self.assertEqual([s for s in statuses if s != "skipped"], ["unreadable"] * again.count("broken.stl"))


if __name__ == "__main__":
    TORVANE = os.path.abspath(sys.argv.pop(1))
    README = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
