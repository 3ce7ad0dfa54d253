#!/usr/bin/env python3
"""Peak and remaining resident memory of a dsserver applying one large delta.

  bench/overload/request_memory.py build/default/server/dsserver [--changes N]

Sends one AS_ApplyUpdates of N inserts (about 140 bytes each on the wire) and reads the
server's peak resident memory during the call (VmHWM, reset before it), then its resident
memory a few seconds after the call.
"""
import argparse, json, os, shutil, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import overload_figures as o  # noqa: E402


def hwm_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return -1


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dsserver")
    ap.add_argument("--changes", type=int, default=100000)
    args = ap.parse_args()
    folder = tempfile.mkdtemp(prefix="ds-reqmem-")
    proc = None
    try:
        db = os.path.join(folder, "ds.db")
        open(os.path.join(folder, "pw"), "w").write(o.PASSWORD)
        subprocess.run([args.dsserver, "useradd", "--db", db, "--user", o.USER, "--role", "admin", "--password-file", os.path.join(folder, "pw")],
                       check=True, stdout=subprocess.DEVNULL)
        port_file = os.path.join(folder, "port")
        proc = subprocess.Popen([args.dsserver, "--db", db, "--port", "0", "--port-file", port_file],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while not os.path.exists(port_file):
            time.sleep(0.05)
        port = int(open(port_file).read())
        changes = [{"UpdateKind": "ukInsert", "New": {"JOBID": 1000 + i, "JOBNAME": "generated job %d" % i,
                                                      "DESCRIPTION": "made to measure", "JOBCMD": "noop"}}
                   for i in range(args.changes)]
        delta = json.dumps({"Changes": changes}, separators=(",", ":"))
        s, _ = o.login(port, o.PASSWORD)
        s.sendall(o.frame({"op": "prepare", "kind": "DataServer.ServerMethod", "text": "TDMMainServerModule.AS_ApplyUpdates"}))
        cmd = o.read_frame(s)["cmd"]
        message = o.frame({"op": "execute", "cmd": cmd, "args": [
            {"o": 0, "t": "wstring", "v": "DSPJob"}, {"o": 1, "t": "json", "v": delta}, {"o": 2, "t": "int32", "v": -1}]})
        time.sleep(0.5)
        base = o.rss_kib(proc.pid)
        # The kernel's own peak (VmHWM), started anew here, misses nothing a sampler would.
        with open(f"/proc/{proc.pid}/clear_refs", "w") as f:
            f.write("5")
        s.sendall(message)
        reply = o.read_frame(s)
        peak = [hwm_kib(proc.pid)]
        time.sleep(3)  # the server gives memory back within a few seconds
        after = o.rss_kib(proc.pid)
        frame_kib = len(message) / 1024
        print(f"frame {frame_kib / 1024:.1f} MiB, reply {reply.get('op')}: resident before {base} KiB, "
              f"peak +{peak[0] - base} KiB ({(peak[0] - base) / frame_kib:.1f}x the frame), after +{after - base} KiB")
        s.close()
    finally:
        if proc:
            proc.terminate()
            proc.wait(10)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
