#!/usr/bin/env python3
"""An independent reader of RTMFP datagrams, written from the wire layout rather than the library.

Input lines (a file named on the command line):
  default <key hex>                                   the startup key
  key <node> <session id> <decrypt key hex> <HMAC key hex or -> <HMAC length> <sequence 0/1>
  datagram <node> <hex>                               a datagram that reached <node>
Output: one line per datagram, "fail <reason>" or
  "ok mode=<m> ts=<t|-> echo=<e|-> <chunk>... end=<type>", each chunk "<type>:<length>" with the
  User Data and acknowledgement header fields after a slash.
"""
import hashlib
import hmac
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def vlu(data, at, end):
    """A variable-length unsigned integer: (value, next offset) or None."""
    value = 0
    for i in range(10):
        if at + i >= end:
            return None
        byte = data[at + i]
        value = (value << 7) | (byte & 0x7F)
        if byte & 0x80 == 0:
            return value & 0xFFFFFFFFFFFFFFFF if value < 1 << 64 else (1 << 64) - 1, at + i + 1
    return None


def checksum(data):
    """16-bit one's complement sum; an odd last byte counts as the low byte of a word."""
    total = 0
    for i in range(0, len(data) - 1, 2):
        total += (data[i] << 8) | data[i + 1]
    if len(data) % 2:
        total += data[-1]
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (~total) & 0xFFFF


def session_id(datagram):
    padded = datagram[:12] + bytes(max(0, 12 - len(datagram)))
    word = bytes(padded[i] ^ padded[4 + i] ^ padded[8 + i] for i in range(4))
    return int.from_bytes(word, "little")


def unprotect(body, key, hmac_key, hmac_length, sequence):
    if len(body) < hmac_length + 16 or (len(body) - hmac_length) % 16:
        return None, "length"
    cipher_text = body[: len(body) - hmac_length]
    if hmac_length:
        mac = hmac.new(hmac_key, cipher_text, hashlib.sha256).digest()[:hmac_length]
        if not hmac.compare_digest(mac, body[len(body) - hmac_length:]):
            return None, "hmac"
    decryptor = Cipher(algorithms.AES(key), modes.CBC(bytes(16))).decryptor()
    plain = decryptor.update(cipher_text) + decryptor.finalize()
    at = 0
    if sequence:
        read = vlu(plain, 0, min(14, len(plain)))
        if read is None:
            return None, "sequence"
        at = read[1]
    if not hmac_length:
        if at + 2 > len(plain):
            return None, "checksum"
        sent = (plain[at] << 8) | plain[at + 1]
        at += 2
        if checksum(plain[at:]) != sent:
            return None, "checksum"
    return plain[at:], None


def chunk_fields(kind, payload):
    """The header fields of User Data and acknowledgement chunks, as text."""
    end = len(payload)
    if kind == 0x10:
        if end < 1:
            return "/bad"
        fields = [payload[0]]
        at = 1
        for _ in range(3):
            read = vlu(payload, at, end)
            if read is None:
                return "/bad"
            fields.append(read[0])
            at = read[1]
        return "/%d,%d,%d,%d" % tuple(fields)
    if kind in (0x50, 0x51):
        fields = []
        at = 0
        for _ in range(3):
            read = vlu(payload, at, end)
            if read is None:
                return "/bad"
            fields.append(read[0])
            at = read[1]
        return "/%d,%d,%d" % tuple(fields)
    return ""


def describe(plain):
    if not plain:
        return "fail empty"
    flags = plain[0]
    at = 1
    timestamp = echo = "-"
    if flags & 0x08:
        if at + 2 > len(plain):
            return "fail header"
        timestamp = str((plain[at] << 8) | plain[at + 1])
        at += 2
    if flags & 0x04:
        if at + 2 > len(plain):
            return "fail header"
        echo = str((plain[at] << 8) | plain[at + 1])
        at += 2
    words = ["ok", "mode=%d" % (flags & 3), "ts=" + timestamp, "echo=" + echo]
    end_type = 0
    while True:
        if at + 3 > len(plain):
            break
        kind = plain[at]
        length = (plain[at + 1] << 8) | plain[at + 2]
        at += 3
        if at + length > len(plain):
            end_type = kind
            break
        words.append("%02x:%d%s" % (kind, length, chunk_fields(kind, plain[at: at + length])))
        at += length
    words.append("end=%02x" % end_type)
    return " ".join(words)


def main():
    default_key = None
    keys = {}
    out = []
    with open(sys.argv[1]) as lines:
        for line in lines:
            words = line.split()
            if not words:
                continue
            if words[0] == "default":
                default_key = bytes.fromhex(words[1])
            elif words[0] == "key":
                hmac_key = b"" if words[4] == "-" else bytes.fromhex(words[4])
                keys[(int(words[1]), int(words[2]))] = (bytes.fromhex(words[3]), hmac_key, int(words[5]),
                                                       words[6] == "1")
            elif words[0] == "datagram":
                node = int(words[1])
                datagram = bytes.fromhex(words[2]) if len(words) > 2 else b""
                if len(datagram) < 4:
                    out.append("fail short")
                    continue
                sid = session_id(datagram)
                body = datagram[4:]
                attempts = [(default_key, b"", 0, False)]
                if sid != 0:
                    attempts = ([keys[(node, sid)]] if (node, sid) in keys else []) + attempts
                reason = "unknown"
                for key, hmac_key, hmac_length, sequence in attempts:
                    plain, reason = unprotect(body, key, hmac_key, hmac_length, sequence)
                    if plain is not None:
                        out.append(describe(plain))
                        break
                else:
                    out.append("fail " + reason)
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
