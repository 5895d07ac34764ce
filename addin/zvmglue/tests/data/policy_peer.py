# The loopback peer of the socket policy tests: the first argument names a log file, then one
# listening port per argument, printed one a line in the order given. An argument says what the port does with each connection:
#   policy:TEXT  reads the 23-byte policy request and answers TEXT and a NUL
#   silent       reads and never answers (until the client goes)
#   echo:TEXT    answers a policy request with TEXT and a NUL (none when TEXT is empty), and
#                echoes anything else
# An argument that begins with "@ADDRESS " listens on that loopback address instead of 127.0.0.1.
# Every policy request seen is written to the log as "asked PORT", before it is answered.
import socket
import sys
import threading

REQUEST = b"<policy-file-request/>\0"
LOG = None
LOG_LOCK = threading.Lock()


def read_request(conn):
    """The request's bytes as far as they match it; what arrived when they do not."""
    data = b""
    while len(data) < len(REQUEST):
        part = conn.recv(len(REQUEST) - len(data))
        if not part:
            return data, False
        data += part
        if not REQUEST.startswith(data):
            return data, False
    return data, True


def serve(conn, port, mode, text):
    with conn:
        try:
            data, asked = read_request(conn)
            if asked:
                with LOG_LOCK, open(LOG, "a") as log:
                    log.write("asked %d\n" % port)
            if mode == "policy" and asked:
                conn.sendall(text.encode() + b"\0")
            elif mode == "silent":
                while conn.recv(4096):
                    pass
            elif mode == "echo":
                if asked:
                    if text:
                        conn.sendall(text.encode() + b"\0")
                    return
                conn.sendall(data)
                while True:
                    part = conn.recv(65536)
                    if not part:
                        return
                    conn.sendall(part)
        except OSError:
            pass


def listen(role):
    address = "127.0.0.1"
    if role.startswith("@"):
        address, _, role = role[1:].partition(" ")
    mode, _, text = role.partition(":")
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind((address, 0))
    server.listen(16)
    port = server.getsockname()[1]

    def accept():
        while True:
            conn, _ = server.accept()
            threading.Thread(target=serve, args=(conn, port, mode, text), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    return port


def main():
    global LOG
    LOG = sys.argv[1]
    ports = [listen(role) for role in sys.argv[2:]]
    for port in ports:
        print(port, flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    sys.stdin.close()
    main()
