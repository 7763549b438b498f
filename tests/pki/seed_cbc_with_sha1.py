#!/usr/bin/env python3
"""Opens an NPKI seedCBCWithSHA1 key file on its own: PBKDF1-SHA1 with hashlib, SEED-CBC with the
openssl command line. Prints the decrypted PrivateKeyInfo in hexadecimal.

usage: seed_cbc_with_sha1.py KEYFILE PASSWORD
"""
import hashlib
import subprocess
import sys


def element(data, at):
    tag, length = data[at], data[at + 1]
    at += 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(data[at:at + count], "big")
        at += count
    return tag, data[at:at + length], at + length


def main():
    data = open(sys.argv[1], "rb").read()
    password = sys.argv[2].encode()
    _, info, _ = element(data, 0)
    _, algorithm, after = element(info, 0)
    _, ciphertext, _ = element(info, after)
    _, oid, after = element(algorithm, 0)
    if oid != bytes.fromhex("2a831a8c9a44010f"):  # 1.2.410.200004.1.15
        sys.exit("not seedCBCWithSHA1")
    _, params, _ = element(algorithm, after)
    _, salt, after = element(params, 0)
    _, count, _ = element(params, after)
    dk = hashlib.sha1(password + salt).digest()
    for _ in range(int.from_bytes(count, "big") - 1):
        dk = hashlib.sha1(dk).digest()
    key, iv = dk[:16], hashlib.sha1(dk[16:20]).digest()[:16]
    plain = subprocess.run(
        ["openssl", "enc", "-d", "-seed-cbc", "-K", key.hex(), "-iv", iv.hex(),
         "-provider", "legacy", "-provider", "default"],
        input=ciphertext, capture_output=True, check=True).stdout
    sys.stdout.write(plain.hex())


main()
