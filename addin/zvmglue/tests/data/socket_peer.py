# The loopback peer of the socket tests: prints its port, then serves each connection by the
# first byte it receives: E echoes the rest, H sends three bytes of a four-byte number and closes,
# S reads and sends nothing (a stalled peer), R resets the connection, F sends 8 MiB of the pattern i % 251, J reads a
# line of Shift_JIS text and answers it as UTF-16LE after its byte count, then an AMF0 strict array
# of an object and a reference to it (the first AMF0 object is reference 0).
import socket
import struct
import sys
import threading

FLOOD = 8 * 1024 * 1024


def serve(conn):
    with conn:
        command = conn.recv(1)
        if command == b"E":
            while True:
                data = conn.recv(65536)
                if not data:
                    return
                conn.sendall(data)
        elif command == b"H":
            conn.sendall(b"\x01\x02\x03")
        elif command == b"R":
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        elif command == b"S":
            threading.Event().wait()
        elif command == b"J":
            line = b""
            while not line.endswith(b"\n"):
                data = conn.recv(1)
                if not data:
                    return
                line += data
            answer = line[:-1].decode("shift_jis").encode("utf-16-le")
            value = b"\x0a" + struct.pack(">I", 2)
            value += b"\x03" + struct.pack(">H", 1) + b"a" + b"\x00" + struct.pack(">d", 1.5) + b"\x00\x00\x09"
            value += b"\x07" + struct.pack(">H", 1)
            conn.sendall(struct.pack(">I", len(answer)) + answer + value)
        elif command == b"F":
            block = bytes(i % 251 for i in range(251 * 261))
            sent = 0
            while sent < FLOOD:
                part = block[: min(len(block), FLOOD - sent)]
                conn.sendall(part)
                sent += len(part)


def main():
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    print(server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    sys.stdin.close()
    main()
