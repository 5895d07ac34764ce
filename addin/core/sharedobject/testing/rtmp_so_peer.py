#!/usr/bin/python3
# A small RTMP server that keeps shared objects, for remote shared-object tests:
#   python3 rtmp_so_peer.py CALL_PEER_DIR PORT LOG [AMF3_READER_DIR]
# Connections and commands are served as rtmp_call_peer.py (in CALL_PEER_DIR) serves them, except
# that the connect answer's objectEncoding is the one the client's connect asked for (0 or 3). Every
# shared-object message (type 19, AMF0; type 16 with its leading byte 0, AMF3, from a client that
# asked for 3) is read event by event; each event is logged to LOG as "CLIENT EVENT OBJECT [NAME]"
# (CLIENT counts connections from 1) before any answer goes, and answered, in the message type of
# the client's encoding, as a server keeping the object for all its users does:
#   use: "use success", "clear", then a "change" for every slot the object holds;
#   change request: the slot takes the value; "success" to the sender, "change" to the other users;
#     a slot whose name begins with "held" is kept unanswered, and the sender gets instead a send
#     message "held" with the slot's name (a server slow to confirm, telling the client so); a
#     slot whose name begins with "refused" is not kept: the sender gets a status event
#     "Peer.Change.Refused" of level "error" instead;
#   remove request: the slot goes; "success" to the sender, "remove" to the other users;
#   send message: the same event to every user, the sender too;
#   release: the client is no longer a user.
# Objects are kept by name for the server's life. The version counts the object's changes.
# With AMF3_READER_DIR (the folder of the independent reader sol_amf3.py), the value of every
# change request is decoded by that reader (after the AMF3 switch 0x11) or as AMF0, and logged to
# values.log beside LOG as "CLIENT OBJECT NAME amf3|amf0 JSON".
import json
import os
import struct
import sys
import threading

sys.path.insert(0, sys.argv[1])
from rtmp_call_peer import Amf0, Session  # noqa: E402

AMF3_SWITCH = 0x11
amf3_reader = None
if len(sys.argv) > 4:
    sys.path.insert(0, sys.argv[4])
    import sol_amf3 as amf3_reader  # noqa: E402

USE, RELEASE, CHANGE_REQUEST, CHANGE, SUCCESS, SEND, STATUS, CLEAR, REMOVE, REMOVE_REQUEST, USE_SUCCESS = range(1, 12)
NAMES = {USE: "use", RELEASE: "release", CHANGE_REQUEST: "change", SEND: "send", REMOVE_REQUEST: "remove"}

lock = threading.Lock()
objects = {}  # name -> {"version": int, "slots": {name: AMF0 bytes}, "users": [SoSession]}
clients = [0]


def short_string(data, at):
    n = struct.unpack(">H", data[at:at + 2])[0]
    return data[at + 2:at + 2 + n].decode("utf-8"), at + 2 + n


def packed_name(name):
    raw = name.encode("utf-8")
    return struct.pack(">H", len(raw)) + raw


def event(kind, payload=b""):
    return struct.pack(">BI", kind, len(payload)) + payload


class SoSession(Session):
    def __init__(self, conn, log):
        super().__init__(conn, log)
        self.send_lock = threading.Lock()
        self.amf3 = False
        with lock:
            clients[0] += 1
            self.client = clients[0]

    def send(self, type_id, payload, csid=3, stream_id=0):
        # Another client's thread may answer to this one at the same time.
        with self.send_lock:
            super().send(type_id, payload, csid, stream_id)

    def run(self):
        self.handshake()
        try:
            for type_id, body, sid in self.messages():
                if type_id == 1:
                    self.in_chunk = struct.unpack(">I", body[:4])[0] & 0x7FFFFFFF
                elif type_id == 20:
                    self.on_command(body, sid)
                elif type_id == 19:
                    self.on_shared_object(body)
                elif type_id == 16 and self.amf3 and body[:1] == b"\x00":
                    self.on_shared_object(body[1:])
        finally:
            with lock:
                for kept in objects.values():
                    if self in kept["users"]:
                        kept["users"].remove(self)

    def on_command(self, body, sid):
        name, at = Amf0.read(body, 0)
        if name != "connect":
            super().on_command(body, sid)
            return
        txn, at = Amf0.read(body, at)
        command, at = Amf0.read(body, at)
        self.amf3 = isinstance(command, dict) and command.get("objectEncoding") == 3
        self.send(5, struct.pack(">I", 2500000), csid=2)
        self.send(6, struct.pack(">IB", 2500000, 2), csid=2)
        self.command("_result", txn, {"fmsVer": "FMS/3,0,1,123", "capabilities": 31},
                     {"level": "status", "code": "NetConnection.Connect.Success",
                      "description": "Connection succeeded.", "objectEncoding": 3 if self.amf3 else 0})

    def post(self, name, kept, flags, events):
        body = packed_name(name) + struct.pack(">III", kept["version"], flags, 0) + b"".join(events)
        if self.amf3:
            self.send(16, b"\x00" + body)
        else:
            self.send(19, body)

    def log_value(self, name, slot, raw):
        if amf3_reader is None:
            return
        if raw[:1] == bytes([AMF3_SWITCH]):
            kind, value = "amf3", amf3_reader.Amf3(raw, 1, len(raw)).value()
        else:
            kind, (value, _) = "amf0", Amf0.read(raw, 0)
        path = os.path.join(os.path.dirname(self.log.name), "values.log")
        with open(path, "a") as out:
            out.write("%d %s %s %s %s\n" % (self.client, name, slot, kind, json.dumps(value, sort_keys=True)))

    def on_shared_object(self, body):
        name, at = short_string(body, 0)
        _, flags, _ = struct.unpack(">III", body[at:at + 12])
        at += 12
        while at + 5 <= len(body):
            kind, length = struct.unpack(">BI", body[at:at + 5])
            payload = body[at + 5:at + 5 + length]
            at += 5 + length
            with lock:
                self.on_event(name, flags, kind, payload)

    def log_event(self, kind, name, slot=None):
        self.log.write("%d %s %s%s\n" % (self.client, NAMES.get(kind, str(kind)), name,
                                         "" if slot is None else " " + slot))
        self.log.flush()

    def on_event(self, name, flags, kind, payload):
        kept = objects.setdefault(name, {"version": 0, "slots": {}, "users": []})
        others = [user for user in kept["users"] if user is not self]
        if kind == USE:
            self.log_event(kind, name)
            if self not in kept["users"]:
                kept["users"].append(self)
            changes = [event(CHANGE, packed_name(slot) + value) for slot, value in kept["slots"].items()]
            self.post(name, kept, flags, [event(USE_SUCCESS), event(CLEAR)] + changes)
        elif kind == RELEASE:
            self.log_event(kind, name)
            if self in kept["users"]:
                kept["users"].remove(self)
        elif kind == CHANGE_REQUEST:
            slot, at = short_string(payload, 0)
            self.log_value(name, slot, payload[at:])
            self.log_event(kind, name, slot)
            if slot.startswith("refused"):
                status = packed_name("Peer.Change.Refused") + packed_name("error")
                self.post(name, kept, flags, [event(STATUS, status)])
                return
            kept["slots"][slot] = payload[at:]
            kept["version"] += 1
            if slot.startswith("held"):
                raw = slot.encode("utf-8")
                told = b"\x02\x00\x04held\x02" + struct.pack(">H", len(raw)) + raw
                self.post(name, kept, flags, [event(SEND, told)])
                return
            self.post(name, kept, flags, [event(SUCCESS, packed_name(slot))])
            for user in others:
                user.post(name, kept, flags, [event(CHANGE, payload)])
        elif kind == REMOVE_REQUEST:
            slot, _ = short_string(payload, 0)
            self.log_event(kind, name, slot)
            kept["slots"].pop(slot, None)
            kept["version"] += 1
            self.post(name, kept, flags, [event(SUCCESS, packed_name(slot))])
            for user in others:
                user.post(name, kept, flags, [event(REMOVE, packed_name(slot))])
        elif kind == SEND:
            self.log_event(kind, name)
            for user in kept["users"]:
                user.post(name, kept, flags, [event(SEND, payload)])
        else:
            self.log_event(kind, name)


def serve(conn, log):
    try:
        SoSession(conn, log).run()
    except (EOFError, OSError):
        pass
    finally:
        conn.close()


def main():
    import socket
    port, log_path = int(sys.argv[2]), sys.argv[3]
    log = open(log_path, "a")
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(8)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn, log), daemon=True).start()


if __name__ == "__main__":
    main()
