# A small IMAP server that answers as a broken or hostile one would, for the IMAP client's tests.
#
# python3 hostile_imap.py STATE: listens on a free loopback port (written to STATE.port) and
# serves one user, any password, an INBOX of messages. What it does wrong is read from the file
# STATE.mode at each connection, so that a test can change it between passes:
#   ok        nothing: INBOX holds the messages of STATE.count (default 1)
#   literal   the last message's body is announced as a literal of 10 GB
#   endless   a line that never ends (32 MB without a line end) where the folders are listed
#   stall     the last message's body stops halfway, the connection left open
#   cut       the last message's body stops halfway and the connection is closed
#   flood     200000 EXISTS lines when the INBOX is selected
#   names     folders named with broken modified UTF-7 and as paths ("../x", "Inbox/../../etc")
import os, re, socket, socketserver, sys, threading, time

state = sys.argv[1]


def read(name, default):
    try:
        with open(state + "." + name) as f:
            return f.read().strip()
    except OSError:
        return default


def message(uid):
    return ("From: hostile@example.com\r\nSubject: Message %d\r\nMessage-ID: <m%d@hostile>\r\n"
            "\r\nBody of message %d.\r\n" % (uid, uid, uid)).encode()


class Handler(socketserver.StreamRequestHandler):
    def w(self, text):
        if isinstance(text, str):
            text = text.encode()
        self.wfile.write(text)
        self.wfile.flush()

    def handle(self):
        mode = read("mode", "ok")
        count = int(read("count", "1"))
        self.w("* OK [CAPABILITY IMAP4rev1 UIDPLUS] hostile ready\r\n")
        while True:
            line = self.rfile.readline()
            if not line:
                return
            text = line.decode("latin-1").rstrip("\r\n")
            tag, _, rest = text.partition(" ")
            command = rest.upper()
            if command.startswith("CAPABILITY"):
                self.w("* CAPABILITY IMAP4rev1 UIDPLUS\r\n%s OK done\r\n" % tag)
            elif command.startswith("LOGIN"):
                self.w("%s OK logged in\r\n" % tag)
            elif command.startswith("LIST"):
                if mode == "endless":
                    self.w('* LIST () "/" ')
                    chunk = b"x" * (1 << 20)
                    for _ in range(32):
                        self.w(chunk)
                    time.sleep(30)
                    return
                self.w('* LIST (\\HasNoChildren) "/" INBOX\r\n')
                if mode == "names":
                    for name in ["&Jjo", "&AGE-", "..", "../x", "Inbox/../../etc", "&-dot&"]:
                        self.w('* LIST (\\HasNoChildren) "/" "%s"\r\n' % name)
                self.w("%s OK listed\r\n" % tag)
            elif command.startswith("SELECT") or command.startswith("EXAMINE"):
                box = rest.split(" ", 1)[1].strip('"') if " " in rest else ""
                n = count if box.upper() == "INBOX" else 0
                if mode == "flood" and box.upper() == "INBOX":
                    buf = b"".join(b"* %d EXISTS\r\n" % (i + 1) for i in range(200000))
                    self.w(buf)
                self.w("* FLAGS (\\Seen \\Answered \\Flagged \\Deleted \\Draft)\r\n"
                       "* %d EXISTS\r\n* 0 RECENT\r\n* OK [UIDVALIDITY 7] ok\r\n"
                       "* OK [UIDNEXT %d] ok\r\n%s OK [READ-WRITE] selected\r\n" % (n, n + 1, tag))
            elif command.startswith("UID FETCH"):
                m = re.match(r"UID FETCH (\S+) (.*)", rest, re.I)
                uids = []
                for part in m.group(1).split(","):
                    a, _, b = part.partition(":")
                    lo = int(a)
                    hi = count if b in ("*",) else int(b) if b else lo
                    uids += [u for u in range(lo, hi + 1) if 1 <= u <= count]
                if m.group(1).endswith(":*") and not uids and count:
                    uids = [count]
                items = m.group(2).upper()
                for uid in uids:
                    body = message(uid)
                    if "BODY.PEEK[]" in items:
                        last = uid == count
                        if last and mode == "literal":
                            self.w("* %d FETCH (UID %d FLAGS () BODY[] {10737418240}\r\n" % (uid, uid))
                            self.w(b"y" * 65536)
                            time.sleep(30)
                            return
                        if last and mode in ("stall", "cut"):
                            self.w("* %d FETCH (UID %d FLAGS () BODY[] {%d}\r\n" % (uid, uid, len(body)))
                            self.w(body[: len(body) // 2])
                            if mode == "stall":
                                time.sleep(60)
                            return
                        self.w("* %d FETCH (UID %d FLAGS () BODY[] {%d}\r\n" % (uid, uid, len(body)))
                        self.w(body + b")\r\n")
                    elif "HEADER.FIELDS" in items:
                        header = b"Message-ID: <m%d@hostile>\r\n\r\n" % uid
                        self.w("* %d FETCH (UID %d FLAGS () RFC822.SIZE %d BODY[HEADER.FIELDS "
                               "(MESSAGE-ID)] {%d}\r\n" % (uid, uid, len(body), len(header)))
                        self.w(header + b")\r\n")
                    else:
                        self.w("* %d FETCH (UID %d FLAGS () RFC822.SIZE %d)\r\n" % (uid, uid, len(body)))
                self.w("%s OK fetched\r\n" % tag)
            elif command.startswith("LOGOUT"):
                self.w("* BYE bye\r\n%s OK bye\r\n" % tag)
                return
            else:
                self.w("%s OK done\r\n" % tag)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server(("127.0.0.1", 0), Handler)
with open(state + ".port.tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(state + ".port.tmp", state + ".port")
server.serve_forever()
