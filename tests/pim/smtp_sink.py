# A one-message-at-a-time SMTP sink for the transport tests: writes each message it takes, with
# its envelope, to the file named by its argument, and its port to that name + ".port". With a
# second argument "auth" it offers AUTH PLAIN and writes the decoded login to that name + ".auth".
import socketserver, sys, os, base64
out = sys.argv[1]
auth = len(sys.argv) > 2 and sys.argv[2] == "auth"
class H(socketserver.StreamRequestHandler):
    def handle(self):
        w = lambda s: self.wfile.write((s + "\r\n").encode())
        w("220 sink ready")
        rcpts, data = [], None
        while True:
            line = self.rfile.readline()
            if not line: return
            cmd = line.decode("latin-1").rstrip("\r\n")
            u = cmd.upper()
            if u.startswith("EHLO") and auth: w("250-sink"); w("250 AUTH PLAIN")
            elif u.startswith("EHLO") or u.startswith("HELO"): w("250 sink")
            elif u.startswith("AUTH PLAIN"):
                token = cmd[10:].strip()
                if not token:
                    w("334 "); token = self.rfile.readline().decode("latin-1").strip()
                with open(out + ".auth", "wb") as f: f.write(base64.b64decode(token))
                w("235 ok")
            elif u.startswith("MAIL FROM:"): frm = cmd[10:]; w("250 ok")
            elif u.startswith("RCPT TO:"): rcpts.append(cmd[8:]); w("250 ok")
            elif u == "DATA":
                w("354 go on"); lines = []
                while True:
                    l = self.rfile.readline()
                    if l in (b".\r\n", b".\n", b""): break
                    lines.append(l)
                buf = b"".join(lines)
                with open(out + ".tmp", "wb") as f:
                    f.write(("FROM " + frm + "\nTO " + " ".join(rcpts) + "\n").encode() + buf)
                os.rename(out + ".tmp", out); w("250 queued")
            elif u == "QUIT": w("221 bye"); return
            else: w("250 ok")
srv = socketserver.TCPServer(("127.0.0.1", 0), H)
with open(out + ".port.tmp", "w") as f: f.write(str(srv.server_address[1]))
os.rename(out + ".port.tmp", out + ".port")
srv.serve_forever()
