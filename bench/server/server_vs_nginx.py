#!/usr/bin/env python3
"""brushwise-server against nginx serving the very same reply bytes, with wrk.

Starts the server in a temporary data folder with three accounts (a 430 KB
list, a 2.5 MB list, and a 2 MB list of varied text), writes each account's
GetBooks reply to a file that nginx serves, and runs every case alternating
server and nginx for a number of rounds. Reports requests per second, p50
and p99 latency, CPU time per request (all threads of the process, or all
nginx processes), the peak resident memory during the case and the resident
memory once the load is over. Ends with the attack of unauthenticated and
authenticated bodies that never finish.

usage: server_vs_nginx.py SERVER_BINARY [--duration 10] [--rounds 2] [--only NAME...]
"""
import argparse
import hashlib
import json
import os
import re
import secrets
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
WORDS = os.path.join(HERE, "..", "..", "server", "data", "words.tsv")
TICKS = os.sysconf("SC_CLK_TCK")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_seconds(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except FileNotFoundError:
            pass
    return total / TICKS


def status_kb(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def reset_peak(pid):
    try:
        with open("/proc/%d/clear_refs" % pid, "w") as f:
            f.write("5")
    except OSError:
        pass


def parse_wrk(output):
    result = {"rps": 0.0, "p50": None, "p99": None, "requests": 0, "errors": 0, "non2xx": 0}
    unit = {"us": 0.001, "ms": 1.0, "s": 1000.0, "m": 60000.0}
    for line in output.splitlines():
        line = line.strip()
        m = re.match(r"Requests/sec:\s+([\d.]+)", line)
        if m:
            result["rps"] = float(m.group(1))
        m = re.match(r"(50|99)%\s+([\d.]+)(us|ms|s|m)$", line)
        if m:
            result["p" + m.group(1)] = float(m.group(2)) * unit[m.group(3)]
        m = re.match(r"(\d+) requests in", line)
        if m:
            result["requests"] = int(m.group(1))
        m = re.match(r"Non-2xx or 3xx responses:\s+(\d+)", line)
        if m:
            result["non2xx"] = int(m.group(1))
        m = re.match(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", line)
        if m:
            result["errors"] = sum(int(x) for x in m.groups())
    return result


class Server:
    def __init__(self, binary, work):
        self.binary = binary
        self.data = os.path.join(work, "data")
        self.log = open(os.path.join(work, "server.log"), "w+")
        self.process = None
        self.url = None

    def add_user(self, name, password):
        subprocess.run([self.binary, "adduser", "--data-dir", self.data, name],
                       input=(password + "\n").encode(), check=True, stdout=subprocess.DEVNULL)

    def start(self):
        self.process = subprocess.Popen([self.binary, "serve", "--data-dir", self.data, "--listen", "127.0.0.1:0"],
                                        stdout=self.log, stderr=subprocess.STDOUT)
        for _ in range(300):
            self.log.seek(0)
            m = re.search(r"^listening on (http://\S+)/$", self.log.read(), re.M)
            if m:
                self.url = m.group(1)
                return
            time.sleep(0.1)
        raise RuntimeError("server did not start")

    def pids(self):
        return [self.process.pid]

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(30)


class Nginx:
    def __init__(self, work, files):
        self.dir = os.path.join(work, "nginx")
        os.makedirs(self.dir)
        self.port = free_port()
        # path.gz holds the server's gzip reply of the same list: served to
        # requests that accept gzip, as the server does.
        locations = "".join(
            "location = /%s/Scrivo/GetBooks { alias %s; gzip_static on; }\n" % (name, path)
            for name, path in files.items())
        conf = """
worker_processes %d;
pid %s/nginx.pid;
error_log %s/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  default_type application/json;
  keepalive_requests 100000000;
  server { listen 127.0.0.1:%d; %s }
}
""" % (os.cpu_count(), self.dir, self.dir, self.port, locations)
        with open(os.path.join(self.dir, "nginx.conf"), "w") as f:
            f.write(conf)
        self.process = subprocess.Popen(["nginx", "-c", os.path.join(self.dir, "nginx.conf"), "-g", "daemon off;"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        self.url = "http://127.0.0.1:%d" % self.port

    def pids(self):
        children = subprocess.run(["pgrep", "-P", str(self.process.pid)], capture_output=True, text=True).stdout
        return [self.process.pid] + [int(p) for p in children.split()]

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGQUIT)
            self.process.wait(30)


def post(url, body, token=None):
    request = urllib.request.Request(url, data=body, method="POST")
    request.add_header("Content-Type", "application/json; charset=utf-8")
    if token:
        request.add_header("Authorization", "Bearer " + token)
    with urllib.request.urlopen(request) as reply:
        return json.load(reply)


def get(url, token, encoding=None, headers=None):
    request = urllib.request.Request(url)
    request.add_header("Authorization", "Bearer " + token)
    if encoding:
        request.add_header("Accept-Encoding", encoding)
    with urllib.request.urlopen(request) as reply:
        if headers is not None:
            headers.update(reply.headers)
        return reply.read()


def wrk(url, connections, seconds, script, env, threads=2):
    command = ["wrk", "-t%d" % min(threads, connections), "-c%d" % connections, "-d%ds" % seconds,
               "--timeout", "10s", "--latency", "-s", os.path.join(HERE, script), url]
    return subprocess.Popen(command, stdout=subprocess.PIPE, text=True, env={**os.environ, **env})


def measure(target, url, connections, seconds, script, env, side_load=None):
    pids = target.pids()
    reset_peak(pids[0])
    load = os.getloadavg()[0]
    before = cpu_seconds(pids)
    spray = side_load() if side_load else None
    run = wrk(url, connections, seconds, script, env)
    output = run.communicate()[0]
    if spray:
        spray.communicate()
    after = cpu_seconds(pids)
    result = parse_wrk(output)
    result["cpu_ms"] = (after - before) * 1000 / max(result["requests"], 1)
    result["peak_mb"] = status_kb(pids[0], "VmHWM") / 1024
    result["load"] = max(load, os.getloadavg()[0])
    # The server gives memory back once it has been quiet for a second.
    time.sleep(2.5)
    result["after_mb"] = status_kb(pids[0], "VmRSS") / 1024
    return result


def fmt(value, digits=1):
    return "—" if value is None else ("%.*f" % (digits, value))


def attack(server, token, announced=16777215, count=20):
    """Connections that announce a large body and send all but its last
    byte; half of them without a token, half with one. Gives the peak RSS."""
    reset_peak(server.process.pid)
    host, port = server.url.split("//")[1].split(":")
    sockets = []
    chunk = b"{" * (1 << 20)
    for authenticated in (False, True):
        for _ in range(count):
            s = socket.create_connection((host, int(port)))
            s.setblocking(False)
            head = "POST /Scrivo/SaveBook HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n" % announced
            if authenticated:
                head += "Authorization: Bearer %s\r\n" % token
            s.sendall((head + "\r\n").encode())
            sockets.append([s, announced - 1])
    deadline = time.time() + 20
    while time.time() < deadline and any(left > 0 for _, left in sockets):
        for entry in sockets:
            s, left = entry
            if left <= 0:
                continue
            try:
                entry[1] -= s.send(chunk[:min(left, len(chunk))])
            except (BlockingIOError, InterruptedError):
                pass
            except OSError:
                entry[1] = 0
        time.sleep(0.01)
    peak = status_kb(server.process.pid, "VmHWM") / 1024
    for s, _ in sockets:
        s.close()
    time.sleep(2)
    return peak, status_kb(server.process.pid, "VmRSS") / 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("server")
    parser.add_argument("--duration", type=int, default=10)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--only", nargs="*")
    args = parser.parse_args()
    for tool in ("wrk", "nginx"):
        if not shutil.which(tool):
            sys.exit("%s is not installed (apt-get install %s)" % (tool, tool))

    work = tempfile.mkdtemp(prefix="bw-bench-")
    server = Server(os.path.abspath(args.server), work)
    nginx = None
    try:
        password = secrets.token_urlsafe(12)
        digest = hashlib.md5(password.encode()).hexdigest()
        lists = {
            "small": ["20"],
            "big": ["20", "--units", "12", "--lessons", "10"],
            "varied": ["20", "--units", "12", "--lessons", "10", "--varied", WORDS],
        }
        for name in lists:
            server.add_user(name, password)
        server.start()
        tokens, files, sizes, etags = {}, {}, {}, {}
        for name, options in lists.items():
            body_path = os.path.join(work, name + ".json")
            subprocess.run([sys.executable, os.path.join(HERE, "make_books.py"), options[0], body_path] + options[1:],
                           check=True)
            tokens[name] = post(server.url + "/Login/v2",
                                json.dumps({"UserName": name, "Password": digest}).encode())["data"]["token"]
            with open(body_path, "rb") as f:
                post(server.url + "/Scrivo/SaveBook", f.read().replace(b"@@N@@", b"initial"), tokens[name])
            reply_headers = {}
            reply = get(server.url + "/Scrivo/GetBooks", tokens[name], headers=reply_headers)
            etags[name] = reply_headers.get("ETag", "")
            gz = get(server.url + "/Scrivo/GetBooks", tokens[name], "gzip")
            files[name] = os.path.join(work, name + ".reply")
            for path, data in ((files[name], reply), (files[name] + ".gz", gz)):
                with open(path, "wb") as f:
                    f.write(data)
                os.chmod(path, 0o644)
            sizes[name] = (os.path.getsize(body_path), len(reply), len(gz))
        os.chmod(work, 0o755) # nginx workers read the replies as another user
        nginx = Nginx(work, files)

        print("machine: %d cores; wrk %ds per run, %d rounds alternating server and nginx; medians shown"
              % (os.cpu_count(), args.duration, args.rounds))
        for name, (body, reply, gz) in sizes.items():
            print("list %-6s: body %7d bytes, GetBooks reply %7d bytes, gzip reply %7d bytes (%.1f%%)"
                  % (name, body, reply, gz, 100.0 * gz / reply))
        print()

        def env(name):
            return {"BW_TOKEN": tokens[name], "BW_USER": name, "BW_ETAG": etags[name],
                    "BW_BODY_FILE": os.path.join(work, name + ".json")}

        def spray():
            return wrk(server.url + "/Login/v2", 8, args.duration, "login_wrong.lua", {"BW_USER": "big"})

        cases = [
            ("getbooks-small-64", "GetBooks 430 KB, 64 conns", "small", 64, "getbooks.lua", "/Scrivo/GetBooks", True, None),
            ("getbooks-small-8", "GetBooks 430 KB, 8 conns", "small", 8, "getbooks.lua", "/Scrivo/GetBooks", True, None),
            ("getbooks-big-8", "GetBooks 2.5 MB, 8 conns", "big", 8, "getbooks.lua", "/Scrivo/GetBooks", True, None),
            ("getbooks-big-64", "GetBooks 2.5 MB, 64 conns", "big", 64, "getbooks.lua", "/Scrivo/GetBooks", True, None),
            ("getbooks-varied-64", "GetBooks 2 MB varied, 64 conns", "varied", 64, "getbooks.lua", "/Scrivo/GetBooks", True, None),
            ("gzip-small-64", "GetBooks 430 KB gzip, 64 conns", "small", 64, "getbooks_gzip.lua", "/Scrivo/GetBooks", True, None),
            ("gzip-big-8", "GetBooks 2.5 MB gzip, 8 conns", "big", 8, "getbooks_gzip.lua", "/Scrivo/GetBooks", True, None),
            ("gzip-big-64", "GetBooks 2.5 MB gzip, 64 conns", "big", 64, "getbooks_gzip.lua", "/Scrivo/GetBooks", True, None),
            ("gzip-varied-64", "GetBooks 2 MB varied gzip, 64 conns", "varied", 64, "getbooks_gzip.lua", "/Scrivo/GetBooks", True, None),
            ("revalidate-big-64", "GetBooks 2.5 MB revalidated (304), 64 conns", "big", 64, "getbooks_revalidate.lua",
             "/Scrivo/GetBooks", False, None),
            ("savebook-big-8", "SaveBook 2.5 MB, 8 conns", "big", 8, "savebook.lua", "/Scrivo/SaveBook", False, None),
            ("savebook-big-64", "SaveBook 2.5 MB, 64 conns", "big", 64, "savebook.lua", "/Scrivo/SaveBook", False, None),
            ("savebook-varied-8", "SaveBook 2 MB varied, 8 conns", "varied", 8, "savebook.lua", "/Scrivo/SaveBook", False, None),
            ("login-8", "Login (right password), 8 conns", "big", 8, "login.lua", "/Login/v2", False, None),
            ("spray-getbooks-8", "GetBooks 2.5 MB, 8 conns, during 8-conn wrong-login spray", "big", 8, "getbooks.lua",
             "/Scrivo/GetBooks", False, spray),
            ("spray-gzip-64", "GetBooks 2.5 MB gzip, 64 conns, during 8-conn wrong-login spray", "big", 64,
             "getbooks_gzip.lua", "/Scrivo/GetBooks", False, spray),
        ]
        # load: the machine's 1-minute load average around the runs (2 cores;
        # above 2 other work competed for them). after: resident memory 2.5 s
        # after the case's load ended.
        header = ("| Case | target | req/s | p50 ms | p99 ms | CPU ms/req | peak RSS MB | after RSS MB | errors "
                  "| load |")
        print(header)
        print("|---|---|---|---|---|---|---|---|---|---|")
        for key, label, account, connections, script, path, compare, side in cases:
            if args.only and key not in args.only:
                continue
            runs = {"server": [], "nginx": []}
            for _ in range(args.rounds):
                runs["server"].append(measure(server, server.url + path, connections, args.duration, script,
                                              {**env(account), "BW_DIGEST": digest}, side))
                if compare:
                    runs["nginx"].append(measure(nginx, nginx.url + "/" + account + path, connections,
                                                 args.duration, script, env(account)))
            for target, results in runs.items():
                if not results:
                    continue
                med = {k: statistics.median([r[k] for r in results if r[k] is not None] or [0])
                       for k in ("rps", "p50", "p99", "cpu_ms", "peak_mb", "after_mb")}
                errors = sum(r["errors"] + r["non2xx"] for r in results)
                server_side = target == "server"
                print("| %s | %s | %s | %s | %s | %s | %s | %s | %d | %s |" % (
                    label, target, fmt(med["rps"]), fmt(med["p50"]), fmt(med["p99"]), fmt(med["cpu_ms"], 2),
                    fmt(med["peak_mb"]) if server_side else "—", fmt(med["after_mb"]) if server_side else "—",
                    errors, "–".join(fmt(r["load"]) for r in results)))
            if runs["nginx"]:
                ratio = statistics.median([r["rps"] for r in runs["server"]]) / max(
                    statistics.median([r["rps"] for r in runs["nginx"]]), 1)
                print("| %s | ratio server/nginx | %.2f | | | | | | | |" % (label, ratio))
            sys.stdout.flush()

        time.sleep(5)
        print()
        print("server RSS once idle after the load: %.1f MB" % (status_kb(server.process.pid, "VmRSS") / 1024))
        if not args.only or "attack" in args.only:
            peak, after = attack(server, tokens["big"])
            print("attack (20 unauthenticated + 20 authenticated bodies of 16 MB never finished): "
                  "peak RSS %.1f MB, %.1f MB after they closed" % (peak, after))
    finally:
        if nginx:
            nginx.stop()
        server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
