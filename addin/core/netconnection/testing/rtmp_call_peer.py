#!/usr/bin/python3
# A small RTMP server for call tests: python3 rtmp_call_peer.py PORT LOG
# It accepts connections on 127.0.0.1:PORT, answers "connect" with success, "createStream" with
# the next message stream id (1, 2, ...), and for every other command of the client writes
# "NAME TRANSACTION" to LOG, with " SID" added for a command on message stream SID (flushed before
# any answer), and answers on the command's message stream:
#   "echo": "_result" with the command's arguments as they came;
#   "fail": "_error" with {level "error", code "Peer.Call.Refused", description the first argument};
#   anything else: nothing.
# A transaction of 0 is never answered. Only AMF0 commands (type 20) are read.
import socket
import struct
import sys
import threading


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


class Amf0:
    @staticmethod
    def read(data, at):
        marker = data[at]
        at += 1
        if marker == 0:
            return struct.unpack(">d", data[at:at + 8])[0], at + 8
        if marker == 1:
            return data[at] != 0, at + 1
        if marker == 2:
            n = struct.unpack(">H", data[at:at + 2])[0]
            return data[at + 2:at + 2 + n].decode("utf-8"), at + 2 + n
        if marker in (3, 8):
            if marker == 8:
                at += 4
            value = {}
            while True:
                n = struct.unpack(">H", data[at:at + 2])[0]
                key = data[at + 2:at + 2 + n].decode("utf-8")
                at += 2 + n
                if n == 0 and data[at] == 9:
                    return value, at + 1
                value[key], at = Amf0.read(data, at)
        if marker in (5, 6):
            return None, at
        if marker == 10:
            count = struct.unpack(">I", data[at:at + 4])[0]
            at += 4
            items = []
            for _ in range(count):
                item, at = Amf0.read(data, at)
                items.append(item)
            return items, at
        raise ValueError("AMF0 marker %d not read here" % marker)

    @staticmethod
    def write(value):
        if value is None:
            return b"\x05"
        if isinstance(value, bool):
            return b"\x01" + (b"\x01" if value else b"\x00")
        if isinstance(value, (int, float)):
            return b"\x00" + struct.pack(">d", float(value))
        if isinstance(value, str):
            raw = value.encode("utf-8")
            return b"\x02" + struct.pack(">H", len(raw)) + raw
        if isinstance(value, dict):
            out = b"\x03"
            for key, item in value.items():
                raw = key.encode("utf-8")
                out += struct.pack(">H", len(raw)) + raw + Amf0.write(item)
            return out + b"\x00\x00\x09"
        raise ValueError("no AMF0 form for %r" % (value,))


class Session:
    def __init__(self, conn, log, controls=None):
        self.conn = conn
        self.log = log
        self.controls = controls
        self.in_chunk = 128
        self.streams = {}
        self.next_stream = 1

    def send(self, type_id, payload, csid=3, stream_id=0):
        # One fmt-0 header, then fmt-3 continuations of 128 bytes.
        header = struct.pack(">B", csid) + struct.pack(">I", 0)[1:] + struct.pack(">I", len(payload))[1:]
        header += struct.pack(">B", type_id) + struct.pack("<I", stream_id)
        out = header + payload[:128]
        for at in range(128, len(payload), 128):
            out += struct.pack(">B", 0xC0 | csid) + payload[at:at + 128]
        self.conn.sendall(out)

    def command(self, *values, stream_id=0):
        self.send(20, b"".join(Amf0.write(v) for v in values), stream_id=stream_id)

    def handshake(self):
        c0c1 = read_exact(self.conn, 1537)
        s1 = b"\x00" * 8 + bytes(1528)
        self.conn.sendall(b"\x03" + s1 + c0c1[1:])
        read_exact(self.conn, 1536)

    def messages(self):
        while True:
            first = read_exact(self.conn, 1)[0]
            fmt, csid = first >> 6, first & 0x3F
            if csid == 0:
                csid = 64 + read_exact(self.conn, 1)[0]
            elif csid == 1:
                b = read_exact(self.conn, 2)
                csid = 64 + b[0] + 256 * b[1]
            state = self.streams.setdefault(csid, {"ts": 0, "len": 0, "type": 0, "sid": 0, "body": b""})
            if fmt <= 2:
                ts = int.from_bytes(read_exact(self.conn, 3), "big")
            if fmt <= 1:
                state["len"] = int.from_bytes(read_exact(self.conn, 3), "big")
                state["type"] = read_exact(self.conn, 1)[0]
            if fmt == 0:
                state["sid"] = struct.unpack("<I", read_exact(self.conn, 4))[0]
            if fmt <= 2 and ts == 0xFFFFFF:
                read_exact(self.conn, 4)
            want = min(self.in_chunk, state["len"] - len(state["body"]))
            state["body"] += read_exact(self.conn, want)
            if len(state["body"]) >= state["len"]:
                body, state["body"] = state["body"], b""
                yield state["type"], body, state["sid"]

    def run(self):
        self.handshake()
        for type_id, body, sid in self.messages():
            if type_id == 1:
                self.in_chunk = struct.unpack(">I", body[:4])[0] & 0x7FFFFFFF
            elif type_id == 20:
                self.on_command(body, sid)
            elif type_id == 4 and len(body) >= 10 and struct.unpack(">H", body[:2])[0] == 3:
                # Set Buffer Length: the message stream and the milliseconds the client buffers.
                stream, ms = struct.unpack(">II", body[2:10])
                # Sessions of servers built on this one may keep no control log.
                if self.controls is not None:
                    self.controls.write("setBufferLength %d %d\n" % (stream, ms))
                    self.controls.flush()

    def on_command(self, body, sid):
        values, at = [], 0
        while at < len(body):
            value, at = Amf0.read(body, at)
            values.append(value)
        name, txn, args = values[0], values[1], values[3:]
        if name == "connect":
            self.send(5, struct.pack(">I", 2500000), csid=2)
            self.send(6, struct.pack(">IB", 2500000, 2), csid=2)
            self.command("_result", txn, {"fmsVer": "FMS/3,0,1,123", "capabilities": 31},
                         {"level": "status", "code": "NetConnection.Connect.Success",
                          "description": "Connection succeeded.", "objectEncoding": 0})
            return
        self.log.write("%s %d%s\n" % (name, int(txn), " %d" % sid if sid else ""))
        self.log.flush()
        if name == "hangup":
            # The server ends the session itself, as a server that drops its clients does.
            raise EOFError
        if txn == 0:
            return
        if name == "createStream":
            self.command("_result", txn, None, self.next_stream)
            self.next_stream += 1
        elif name == "echo":
            self.command("_result", txn, None, *args, stream_id=sid)
        elif name == "fail":
            self.command("_error", txn, None, {"level": "error", "code": "Peer.Call.Refused",
                                               "description": args[0] if args else ""}, stream_id=sid)


def serve(conn, log, controls, sessions):
    try:
        Session(conn, log, controls).run()
    except (EOFError, OSError):
        pass
    finally:
        conn.close()
        # The client closed its end (or broke it): what tests of a client's close wait for.
        sessions.write("closed\n")
        sessions.flush()


def main():
    port, log_path, controls_path, sessions_path = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    log = open(log_path, "a")
    controls = open(controls_path, "a")
    sessions = open(sessions_path, "a")
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(8)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn, log, controls, sessions), daemon=True).start()


if __name__ == "__main__":
    main()
