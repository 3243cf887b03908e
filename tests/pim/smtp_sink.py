# An SMTP sink for the transport tests: writes each message it takes, with its envelope, to the
# file named by its argument, and its port to that name + ".port". With a second argument "auth"
# it offers AUTH PLAIN and writes the decoded login to that name + ".auth"; with "append" it
# takes several connections at once and appends one line per message to the file ("SUBJECT "
# and the subject); with "stall" it reads the message after DATA and then never answers.
import socketserver, sys, os, base64, threading, time
out = sys.argv[1]
mode = sys.argv[2] if len(sys.argv) > 2 else ""
auth = mode == "auth"
lock = threading.Lock()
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
                    if not l: return  # cut off before its end: no message
                    if l in (b".\r\n", b".\n"): break
                    lines.append(l)
                buf = b"".join(lines)
                if mode == "stall":
                    with open(out + ".stalled", "ab") as f: f.write(b"x")
                    time.sleep(3600)
                    return
                if mode == "append":
                    subject = b""
                    for l in lines:
                        if l.lower().startswith(b"subject:"): subject = l[8:].strip(); break
                    with lock:
                        with open(out, "ab") as f: f.write(b"SUBJECT " + subject + b"\n")
                    w("250 queued")
                    continue
                with open(out + ".tmp", "wb") as f:
                    f.write(("FROM " + frm + "\nTO " + " ".join(rcpts) + "\n").encode() + buf)
                os.rename(out + ".tmp", out); w("250 queued")
            elif u == "QUIT": w("221 bye"); return
            else: w("250 ok")
class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
srv = Server(("127.0.0.1", 0), H)
with open(out + ".port.tmp", "w") as f: f.write(str(srv.server_address[1]))
os.rename(out + ".port.tmp", out + ".port")
srv.serve_forever()
