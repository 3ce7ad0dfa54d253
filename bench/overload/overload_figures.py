#!/usr/bin/env python3
"""Figures of a dsserver under a flood and under password guessing, for a before/after note.

  bench/overload/overload_figures.py build/default/server/dsserver [--conns N] [--guess-seconds S]

Starts the given dsserver on loopback with a temporary store, then measures:
  - resident memory with N connections that never log in, and after they closed;
  - the time a real client needs to log in and call a method while the flood holds;
  - wrong-password guesses per second from one address with 32 parallel connections.
Loopback only; every process it starts is stopped by its id.
"""
import argparse, base64, hashlib, hmac, json, os, resource, shutil, socket, struct, subprocess, sys, tempfile, threading, time

USER, PASSWORD = "bench", "bench-password"


def frame(obj):
    data = json.dumps(obj, separators=(",", ":")).encode()
    return struct.pack(">I", len(data)) + data


def read_frame(sock):
    def exact(n):
        out = b""
        while len(out) < n:
            chunk = sock.recv(n - len(out))
            if not chunk:
                raise ConnectionError("closed")
            out += chunk
        return out
    (n,) = struct.unpack(">I", exact(4))
    msg = json.loads(exact(n))
    return read_frame(sock) if msg.get("op") == "keep-going" else msg


def login(port, password, source="127.0.0.1"):
    s = socket.create_connection(("127.0.0.1", port), timeout=120, source_address=(source, 0))
    nonce = base64.b64encode(os.urandom(18)).decode()
    first_bare = f"n={USER},r={nonce}"
    s.sendall(frame({"op": "auth-start", "scram": "n,," + first_bare}))
    challenge = read_frame(s)
    if challenge.get("op") != "auth-challenge":
        s.close()
        return None, challenge
    server_first = challenge["scram"]
    parts = dict(p.split("=", 1) for p in server_first.split(","))
    salted = hashlib.pbkdf2_hmac("sha256", password.encode(), base64.b64decode(parts["s"]), int(parts["i"]))
    client_key = hmac.new(salted, b"Client Key", "sha256").digest()
    stored = hashlib.sha256(client_key).digest()
    final_bare = f"c=biws,r={parts['r']}"
    auth = f"{first_bare},{server_first},{final_bare}".encode()
    signature = hmac.new(stored, auth, "sha256").digest()
    proof = bytes(a ^ b for a, b in zip(client_key, signature))
    s.sendall(frame({"op": "auth-finish", "scram": final_bare + ",p=" + base64.b64encode(proof).decode()}))
    return s, read_frame(s)


def call_clock(s):
    s.sendall(frame({"op": "prepare", "kind": "DataServer.ServerMethod", "text": "TDSServerMethods.GetServerDateTime"}))
    cmd = read_frame(s)["cmd"]
    s.sendall(frame({"op": "execute", "cmd": cmd, "args": []}))
    return read_frame(s)


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dsserver")
    ap.add_argument("--conns", type=int, default=5000)
    ap.add_argument("--guess-seconds", type=float, default=10)
    args = ap.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

    folder = tempfile.mkdtemp(prefix="ds-overload-")
    proc = None
    try:
        db = os.path.join(folder, "ds.db")
        with open(os.path.join(folder, "pw"), "w") as f:
            f.write(PASSWORD)
        subprocess.run([args.dsserver, "useradd", "--db", db, "--user", USER, "--role", "admin", "--password-file", os.path.join(folder, "pw")],
                       check=True, stdout=subprocess.DEVNULL)
        port_file = os.path.join(folder, "port")
        log = open(os.path.join(folder, "log"), "w")
        proc = subprocess.Popen([args.dsserver, "--db", db, "--port", "0", "--port-file", port_file], stdout=log, stderr=log)
        while not os.path.exists(port_file):
            time.sleep(0.05)
        port = int(open(port_file).read())
        time.sleep(0.3)
        base = rss_kib(proc.pid)

        # The flood, spread over a few loopback addresses.
        flood = []
        for i in range(args.conns):
            try:
                flood.append(socket.create_connection(("127.0.0.1", port), timeout=5,
                                                      source_address=(f"127.0.1.{1 + i % 200}", 0)))
            except OSError:
                break
        time.sleep(2)
        flooded = rss_kib(proc.pid)
        start = time.monotonic()
        s, reply = login(port, PASSWORD)
        ok = s is not None and reply.get("op") == "auth-done" and call_clock(s).get("op") == "result"
        served = time.monotonic() - start
        if s:
            s.close()
        for c in flood:
            c.close()
        time.sleep(4)
        after = rss_kib(proc.pid)
        print(f"resident KiB: idle {base}, with {len(flood)} connections never logged in {flooded}, "
              f"after they closed {after}")
        print(f"real client while flooded: {'served' if ok else 'NOT served'} in {served:.2f} s")

        # Guessing: 32 parallel connections from one address, for a while.
        count = [0]
        stop = time.monotonic() + args.guess_seconds
        def guesser():
            while time.monotonic() < stop:
                try:
                    s, reply = login(port, "wrong", source="127.0.2.1")
                    if s:
                        s.close()
                    if time.monotonic() <= stop:  # verdicts that came within the time
                        count[0] += 1
                except OSError:
                    pass
        threads = [threading.Thread(target=guesser) for _ in range(32)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(timeout=120)
        print(f"guesses answered per second from one address: {count[0] / args.guess_seconds:.1f}")
        log.flush()
        lines = sum(1 for line in open(os.path.join(folder, "log")) if "login" in line or "Authentication failed" in line)
        print(f"log lines about failed logins: {lines}")
    finally:
        if proc:
            proc.terminate()
            proc.wait(10)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
