"""A loopback HTTPS service for the updater and usage tests.

    loopback_server.py FOLDER [CERTIFICATES]   serves FOLDER
    loopback_server.py --certificates CERTIFICATES

Serving, it takes its CA and server certificate for 127.0.0.1 from the folder CERTIFICATES (made
once for a whole test run by the second form), or makes them in FOLDER; it prints the CA file and
the port on one line, then serves until stdin closes. Routes:
  GET  /updates/beta/latest.json  -> the status in manifest-status when it exists, else the file
                                     manifest.json of the folder (204 when it is absent)
  GET  /package.bin               -> package.bin of the folder, in chunks of package-chunk bytes
                                     (default 8) 30 ms apart; package-length, when it exists,
                                     is sent as the Content-Length value and the connection is
                                     closed after the body; package-cut, when it exists, drops the
                                     connection after that many bytes; package-endless keeps
                                     sending bytes until the client leaves (at most 20 s)
  GET  /missing.bin               -> 404
  POST /api/usage                 -> status from usage-status (default 204); the body is appended
                                     to usage-bodies.jsonl first, and while usage-hold exists the
                                     answer waits (at most 20 s)
"""
import http.server
import os
import ssl
import subprocess
import sys
import threading
import time



def run(*args):
    subprocess.run(args, check=True, capture_output=True)


def make_certificates(folder):
    """A CA and a server certificate for 127.0.0.1 that it signed, in `folder`."""
    os.makedirs(folder, exist_ok=True)
    ca_key, ca_crt = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.crt")
    key, csr, crt = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.crt"))
    ext = os.path.join(folder, "ext.cnf")
    run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", ca_key,
        "-out", ca_crt, "-days", "1", "-subj", "/CN=Quillet test CA")
    run("openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", csr,
        "-subj", "/CN=127.0.0.1")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n")
    run("openssl", "x509", "-req", "-in", csr, "-CA", ca_crt, "-CAkey", ca_key, "-CAcreateserial",
        "-out", crt, "-days", "1", "-extfile", ext)


if sys.argv[1] == "--certificates":
    make_certificates(sys.argv[2])
    sys.exit(0)

folder = sys.argv[1]
if len(sys.argv) > 2:
    certificates = sys.argv[2]
else:
    certificates = folder
    make_certificates(folder)
ca_crt = os.path.join(certificates, "ca.crt")
key, crt = os.path.join(certificates, "server.key"), os.path.join(certificates, "server.crt")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path == "/updates/beta/latest.json":
            forced = os.path.join(folder, "manifest-status")
            if os.path.exists(forced):
                self.send_response(int(open(forced).read()))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            path = os.path.join(folder, "manifest.json")
            if not os.path.exists(path):
                self.send_response(204)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            body = open(path, "rb").read()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif self.path == "/package.bin":
            body = open(os.path.join(folder, "package.bin"), "rb").read()
            chunk_file = os.path.join(folder, "package-chunk")
            chunk = int(open(chunk_file).read()) if os.path.exists(chunk_file) else 8
            length_file = os.path.join(folder, "package-length")
            cut_file = os.path.join(folder, "package-cut")
            self.send_response(200)
            if os.path.exists(length_file):
                self.send_header("Content-Length", open(length_file).read())
                self.close_connection = True
            else:
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if os.path.exists(cut_file):
                body = body[:int(open(cut_file).read())]
                self.close_connection = True
            if os.path.exists(os.path.join(folder, "package-endless")):
                deadline = time.monotonic() + 20
                try:
                    while time.monotonic() < deadline:
                        self.wfile.write(b"\0" * chunk)
                        self.wfile.flush()
                        time.sleep(0.03)
                except OSError:
                    pass
                self.close_connection = True
                return
            for i in range(0, len(body), chunk):
                self.wfile.write(body[i:i + chunk])
                self.wfile.flush()
                time.sleep(0.03)
        else:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        with open(os.path.join(folder, "usage-bodies.jsonl"), "ab") as f:
            f.write(body + b"\n")
        deadline = time.monotonic() + 20
        while os.path.exists(os.path.join(folder, "usage-hold")) and time.monotonic() < deadline:
            time.sleep(0.01)
        status_file = os.path.join(folder, "usage-status")
        status = int(open(status_file).read()) if os.path.exists(status_file) else 204
        self.send_response(status)
        self.send_header("Content-Length", "0")
        self.end_headers()


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(crt, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
print(ca_crt, server.server_address[1], flush=True)
sys.stdin.read()
server.shutdown()
