#!/usr/bin/env python3
"""Writes the seed corpora of the ssl_client and ssl_server fuzz targets: connections played step by
step (see ssl_peer_play.h), each a handshake that completes, then records under the keys.
Usage: fuzz/ssl_play_seeds.py (from the source root)."""
import os
import struct

RAW, MESSAGE, CHANGE, FINISHED, RECORD, END = range(6)
HELLO_REQUEST, CLIENT_HELLO, SERVER_HELLO, CERTIFICATE = 0, 1, 2, 11
SERVER_KEY_EXCHANGE, CERTIFICATE_REQUEST, SERVER_HELLO_DONE = 12, 13, 14
CERTIFICATE_VERIFY, CLIENT_KEY_EXCHANGE = 15, 16
CCS, ALERT, HANDSHAKE, DATA = 0, 1, 2, 3  # record types by their low bits


def option(version_or_request, suites, piece):
    return bytes([version_or_request | suites << 1 | (piece - 1) << 3])


def message(kind, body=b""):
    return bytes([MESSAGE, kind]) + struct.pack(">H", len(body)) + body


def record(kind, fragment):
    return bytes([RECORD, kind]) + struct.pack(">H", len(fragment)) + fragment


def raw(data):
    out = b""
    for at in range(0, len(data), 255):
        piece = data[at:at + 255]
        out += bytes([RAW, len(piece)]) + piece
    return out


def v8(b):
    return bytes([len(b)]) + b


def v16(b):
    return struct.pack(">H", len(b)) + b


def v24(b):
    return struct.pack(">I", len(b))[1:] + b


CERT = bytes([0x30, 0x03, 0x02, 0x01, 0x01])
CHAIN = v24(v24(CERT))
SESSION = bytes([0x44]) * 32
RANDOM = bytes(range(32))


def server_hello(minor, suite, sid=SESSION):
    return message(SERVER_HELLO, bytes([3, minor]) + RANDOM + v8(sid) + struct.pack(">H", suite) + b"\0")


def client_hello(minor, suites, sid=b""):
    body = bytes([3, minor]) + RANDOM + v8(sid) + v16(b"".join(struct.pack(">H", s) for s in suites)) + v8(b"\0")
    return message(CLIENT_HELLO, body)


def key_exchange(minor):
    encrypted = bytes([0x22]) * 128
    return message(CLIENT_KEY_EXCHANGE, v16(encrypted) if minor else encrypted)


def traffic(*fragments):
    return b"".join(record(DATA, f) for f in fragments)


CLOSE = record(ALERT, b"\x01\x00")
KEYS = bytes([CHANGE, FINISHED])

CLIENT = {
    # Full handshake, data, an empty record, close_notify; then a resumed one on the copied context.
    "tls1-aes128-resumed": option(1, 0, 32)
    + server_hello(1, 0x002F) + message(CERTIFICATE, CHAIN) + message(SERVER_HELLO_DONE) + KEYS
    + traffic(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", b"") + CLOSE + bytes([END])
    + server_hello(1, 0x002F) + KEYS + traffic(b"again") + record(ALERT, b"\x02\x28") + bytes([END]),
    # SSL 3.0 and RC4: a large record, then a handshake message after the handshake.
    "ssl3-rc4": option(0, 1, 7)
    + server_hello(0, 0x0004) + message(CERTIFICATE, CHAIN) + message(SERVER_HELLO_DONE) + KEYS
    + traffic(bytes(range(256)) * 20) + record(HANDSHAKE, bytes([HELLO_REQUEST, 0, 0, 0])),
    # A certificate request (the client answers with its chain and a CertificateVerify), 3DES, the
    # messages each in a record of their own.
    "tls1-certificate-request": option(1, 3, 32)
    + server_hello(1, 0x000A) + raw(b"") + message(CERTIFICATE, CHAIN) + raw(b"")
    + message(CERTIFICATE_REQUEST, v8(b"\x01") + v16(v16(bytes([0x30, 0x03, 0x31, 0x01, 0x00]))))
    + raw(b"") + message(SERVER_HELLO_DONE) + KEYS + traffic(b"x" * 1000) + CLOSE,
    # A temporary RSA key (modulus 0xC5, exponent 3) signed by the server, DES, SEED offered.
    "ssl3-server-key-exchange": option(0, 2, 16)
    + server_hello(0, 0x0009) + message(CERTIFICATE, CHAIN)
    + message(SERVER_KEY_EXCHANGE, v16(bytes([0xC5]) * 64) + v16(b"\x03") + v16(bytes([0x11]) * 64))
    + message(SERVER_HELLO_DONE) + KEYS + traffic(b"data") + CLOSE,
}

SSL2_HELLO = bytes([0x80, 0x2F, 0x01, 0x03, 0x01, 0x00, 0x06, 0x00, 0x00, 0x00, 0x20,
                    0x00, 0x00, 0x2F, 0x00, 0x00, 0x0A]) + bytes(range(32))

SERVER = {
    # Full handshake, data, close_notify; then the client resumes the session it was given.
    "tls1-aes128-resumed": option(0, 0, 32)
    + client_hello(1, [0x002F, 0x000A]) + key_exchange(1) + KEYS + traffic(b"GET / HTTP/1.0\r\n\r\n") + CLOSE
    + bytes([END]) + client_hello(1, [0x002F], SESSION) + KEYS + traffic(b"again") + CLOSE + bytes([END]),
    # SSL 3.0 and RC4 with a client certificate and its CertificateVerify.
    "ssl3-rc4-client-certificate": option(1, 1, 9)
    + client_hello(0, [0x0004, 0x0003]) + message(CERTIFICATE, CHAIN) + key_exchange(0)
    + message(CERTIFICATE_VERIFY, v16(bytes([0x11]) * 128)) + KEYS + traffic(b"z" * 3000)
    + record(ALERT, b"\x02\x14"),
    # An SSL 2.0-format ClientHello; 3DES.
    "ssl2-hello": option(0, 3, 32) + raw(SSL2_HELLO) + key_exchange(1) + KEYS + traffic(b"v2") + CLOSE,
    # A session the cache knows from elsewhere (ID 0xAA...), resumed at once under SSL 3.0.
    "ssl3-known-session": option(0, 0, 5) + client_hello(0, [0x002F], b"\xAA\x00\x01") + KEYS
    + traffic(b"resumed") + record(HANDSHAKE, bytes([CLIENT_HELLO, 0, 0, 0])),
}


def write(folder, seeds):
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    write("fuzz/ssl_client/corpus", CLIENT)
    write("fuzz/ssl_server/corpus", SERVER)
