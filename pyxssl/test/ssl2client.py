#!/usr/bin/python3
"""A small SSL 2.0 client for the engine's tests, written from the SSL 2.0
protocol document. It connects, runs the client side of the handshake
(optionally misbehaving as asked), sends data and reads it back, and prints
what it saw as key=value lines. With --request it sends that text instead
(an HTTP request, say) and reads the answer until the server closes, into
--output or after a response-bytes line on standard output. Exit 0 when the handshake and the data
exchange complete, 1 otherwise (the lines say where it stopped). With
--tls1 it sends an SSL 2.0-format hello of version 3.1 and goes on in TLS
1.0 (RFC 2246), to check the server's handling of such hellos.

RC4 and (single or triple) DES come from python3-cryptography; RC2, which
that library lacks, from the openssl command line."""

import argparse
import base64
import hashlib
import hmac
import os
import socket
import struct
import subprocess
import sys
import time

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding as asympad
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

# Message types.
ERROR, CLIENT_HELLO, CLIENT_MASTER_KEY, CLIENT_FINISHED = 0, 1, 2, 3
SERVER_HELLO, SERVER_VERIFY, SERVER_FINISHED = 4, 5, 6
REQUEST_CERTIFICATE, CLIENT_CERTIFICATE = 7, 8
NO_CERTIFICATE_ERROR = 2

# kind: (three-byte code, key bytes, clear bytes, key argument bytes, cipher)
KINDS = {
    1: (b"\x01\x00\x80", 16, 0, 0, "rc4"),
    2: (b"\x02\x00\x80", 16, 11, 0, "rc4"),
    3: (b"\x03\x00\x80", 16, 0, 8, "rc2"),
    4: (b"\x04\x00\x80", 16, 11, 8, "rc2"),
    6: (b"\x06\x00\x40", 8, 0, 8, "des"),
    7: (b"\x07\x00\xc0", 24, 0, 8, "des3"),
}


def say(key, value):
    print("%s=%s" % (key, value), flush=True)


class Closed(Exception):
    pass


class RC2CBC:
    """RC2 in CBC without padding through openssl enc, one call per record;
    the chain is carried in the last ciphertext block."""

    def __init__(self, key, iv, encrypt):
        self.key, self.iv, self.encrypt = key, iv, encrypt

    def update(self, data):
        if not data:
            return b""
        cmd = ["openssl", "enc", "-provider", "legacy", "-provider", "default",
               "-rc2-cbc", "-nopad", "-K", self.key.hex(), "-iv", self.iv.hex()]
        if not self.encrypt:
            cmd.append("-d")
        out = subprocess.run(cmd, input=data, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, check=True).stdout
        self.iv = (out if self.encrypt else data)[-8:]
        return out


def make_cipher(name, key, iv, encrypt):
    if name == "rc2":
        return RC2CBC(key, iv, encrypt)
    if name == "rc4":
        c = Cipher(algorithms.ARC4(key), None)
    else:
        # An 8-byte key is single DES (the three keys are the same).
        c = Cipher(algorithms.TripleDES(key), modes.CBC(iv))
    return c.encryptor() if encrypt else c.decryptor()


class Records:
    def __init__(self, sock, args):
        self.sock = sock
        self.args = args
        self.send_seq = 0
        self.recv_seq = 0
        self.kind = None
        self.data_phase = False

    def start(self, kind, read_key, write_key, iv):
        self.kind = kind
        name = KINDS[kind][4]
        self.block = 1 if name == "rc4" else 8
        self.read_key, self.write_key = read_key, write_key
        self.dec = make_cipher(name, read_key, iv, False)
        self.enc = make_cipher(name, write_key, iv, True)

    def recv_exact(self, n):
        out = b""
        while len(out) < n:
            piece = self.sock.recv(n - len(out))
            if not piece:
                raise Closed()
            out += piece
        return out

    def mac(self, key, data, seq):
        return hashlib.md5(key + data + struct.pack(">I", seq & 0xFFFFFFFF)).digest()

    def send(self, data, raw_header=None):
        seq = self.send_seq
        self.send_seq += 1
        if self.kind is None:
            self.sock.sendall(struct.pack(">H", 0x8000 | len(data)) + data)
            return
        pad = (self.block - (16 + len(data)) % self.block) % self.block
        if self.args.full_block_padding and self.data_phase and pad == 0 and self.block > 1:
            pad = self.block
        padding = b"\0" * pad
        mac = self.mac(self.write_key, data + padding, seq)
        if self.args.flip_mac and self.args.flip_mac_now:
            mac = bytes([mac[0] ^ 1]) + mac[1:]
        body = self.enc.update(mac + data + padding)
        length = len(body)
        if self.args.padding_count is not None and self.args.flip_mac_now:
            header = struct.pack(">HB", length, self.args.padding_count)
        elif pad:
            header = struct.pack(">HB", length, pad)
        else:
            header = struct.pack(">H", 0x8000 | length)
        self.sock.sendall(header + body)

    def recv(self):
        h = self.recv_exact(2)
        if h[0] & 0x80:
            length = ((h[0] & 0x7F) << 8) | h[1]
            pad = 0
        else:
            length = ((h[0] & 0x3F) << 8) | h[1]
            pad = self.recv_exact(1)[0]
        body = self.recv_exact(length)
        seq = self.recv_seq
        self.recv_seq += 1
        # Shorter than a MAC: an ERROR the server sent before it had keys.
        if self.kind is None or (length < 16 and body[:1] == b"\0"):
            return body
        plain = self.dec.update(body)
        mac, data = plain[:16], plain[16:]
        if self.mac(self.read_key, data, seq) != mac:
            raise ValueError("bad MAC from the server")
        return data[:len(data) - pad] if pad else data


def pkcs1_block(secret, k, args):
    """00 02 nonzero padding 00 secret, or one of the broken forms asked for."""
    ps = bytearray()
    while len(ps) < k - 3 - len(secret):
        b = os.urandom(1)
        if b != b"\0":
            ps += b
    if args.rsa_block == "rollback":
        ps[-8:] = b"\x03" * 8
    if args.rsa_block == "zero-padding":
        ps[3] = 0
    block = b"\x00\x02" + bytes(ps) + b"\x00" + secret
    if args.rsa_block == "type":
        block = b"\x00\x01" + block[2:]
    if args.rsa_block == "no-separator":
        block = block[:len(ps) + 2] + b"\x01" + secret
    return block


def rsa_raw_encrypt(public_key, block):
    n = public_key.public_numbers().n
    e = public_key.public_numbers().e
    k = (n.bit_length() + 7) // 8
    c = pow(int.from_bytes(block, "big"), e, n)
    return c.to_bytes(k, "big")


def run(args):
    sock = socket.create_connection((args.host, args.port))
    sock.settimeout(30)
    rec = Records(sock, args)
    args.flip_mac_now = False

    kinds = [int(c) for c in args.kinds]
    specs = b"".join(KINDS[k][0] for k in kinds)
    session_id = bytes.fromhex(args.session_id) if args.session_id else b""
    challenge = os.urandom(args.challenge_length)
    hello = struct.pack(">BHHHH", CLIENT_HELLO, 2, len(specs), len(session_id),
                        len(challenge)) + specs + session_id + challenge
    rec.send(hello)

    msg = rec.recv()
    if msg[0] == ERROR:
        say("error", struct.unpack(">H", msg[1:3])[0])
        return 1
    if msg[0] != SERVER_HELLO:
        say("unexpected", msg[0])
        return 1
    hit, cert_type, version, cert_len, specs_len, conn_len = struct.unpack(">BBHHHH", msg[1:11])
    p = 11
    certificate = msg[p:p + cert_len]
    p += cert_len
    server_specs = msg[p:p + specs_len]
    p += specs_len
    connection_id = msg[p:p + conn_len]
    certificate_der = certificate
    say("hit", hit)
    say("server-version", version)
    offered = [server_specs[i:i + 3] for i in range(0, len(server_specs), 3)]
    codes = [c for o in offered for c, v in KINDS.items() if v[0] == o]
    say("server-kinds", "".join(str(c) for c in codes))

    if hit:
        if not args.master_key:
            say("failed", "resumed without a master key")
            return 1
        kind = args.kind
        master_key = bytes.fromhex(args.master_key)
        key_arg = bytes.fromhex(args.key_arg) if args.key_arg else b""
    else:
        if cert_type != 1:
            say("failed", "certificate type %d" % cert_type)
            return 1
        server_cert = x509.load_der_x509_certificate(certificate)
        kind = args.pick if args.pick else codes[0]
        code, key_bytes, clear_bytes, arg_bytes, _ = KINDS[kind]
        if args.clear_bytes is not None:
            clear_bytes = args.clear_bytes
        if args.key_arg_length is not None:
            arg_bytes = args.key_arg_length
        master_key = os.urandom(KINDS[kind][1])
        clear = master_key[:clear_bytes]
        secret = master_key[clear_bytes:]
        public_key = server_cert.public_key()
        k = (public_key.key_size + 7) // 8
        wire_secret = secret
        if args.rsa_block == "short":
            wire_secret = secret[:-1]
        elif args.rsa_block == "long":
            wire_secret = secret + b"\x42"
        encrypted = rsa_raw_encrypt(public_key, pkcs1_block(wire_secret, k, args))
        key_arg = os.urandom(arg_bytes)
        cmk = struct.pack(">B3sHHH", CLIENT_MASTER_KEY, code, len(clear), len(encrypted),
                          len(key_arg)) + clear + encrypted + key_arg
        rec.send(cmk)
        # With a short or long key argument the keys below cannot start.
        if len(key_arg) != KINDS[kind][3]:
            key_arg = (key_arg + b"\0" * 8)[:8]

    say("kind", kind)
    say("master-key", master_key.hex())
    say("key-arg", key_arg.hex())
    key_bytes = KINDS[kind][1]
    material = b""
    i = 0
    while len(material) < 2 * key_bytes:
        material += hashlib.md5(master_key + str(i).encode() + challenge +
                                connection_id).digest()
        i += 1
    client_read, client_write = material[:key_bytes], material[key_bytes:2 * key_bytes]
    say("key-material", material[:2 * key_bytes].hex())
    rec.start(kind, client_read, client_write, key_arg)

    args.flip_mac_now = True
    rec.send(bytes([CLIENT_FINISHED]) + connection_id)
    args.flip_mac_now = False

    while True:
        msg = rec.recv()
        t = msg[0]
        if t == SERVER_VERIFY:
            ok = msg[1:] == challenge
            say("verify", "ok" if ok else "wrong")
            if not ok:
                return 1
        elif t == REQUEST_CERTIFICATE:
            cert_challenge = msg[2:]
            if not args.cert:
                rec.send(struct.pack(">BH", ERROR, NO_CERTIFICATE_ERROR))
                continue
            with open(args.cert, "rb") as f:
                own = x509.load_pem_x509_certificate(f.read())
            with open(args.key, "rb") as f:
                own_key = serialization.load_pem_private_key(f.read(), None)
            own_der = own.public_bytes(serialization.Encoding.DER)
            signature = own_key.sign(material[:2 * key_bytes] + cert_challenge + certificate_der,
                                     asympad.PKCS1v15(), hashes.MD5())
            rec.send(struct.pack(">BBHH", CLIENT_CERTIFICATE, args.cert_type, len(own_der),
                                 len(signature)) +
                     own_der + signature)
        elif t == SERVER_FINISHED:
            sid = msg[1:]
            say("session-id", sid.hex())
            say("session-id-base64", base64.b64encode(sid).decode())
            break
        elif t == ERROR:
            say("error", struct.unpack(">H", msg[1:3])[0])
            return 1
        else:
            say("unexpected", t)
            return 1

    if args.request is not None:
        return fetch(rec, sock, args)
    if args.data:
        time.sleep(args.pause)
        rec.data_phase = True
        data = os.urandom(args.data)
        sent = 0
        while sent < len(data):
            piece = data[sent:sent + 10000]
            rec.send(piece)
            sent += len(piece)
        back = b""
        while len(back) < len(data):
            back += rec.recv()
        say("echo", "ok" if back == data else "wrong")
        if back != data:
            return 1
    say("done", 1)
    sock.close()
    return 0


def fetch(rec, sock, args):
    """Sends the request, then reads records until the server closes."""
    request = args.request.encode().decode("unicode_escape").encode("latin-1")
    for at in range(0, len(request), 10000):
        rec.send(request[at:at + 10000])
    answer = b""
    try:
        while True:
            answer += rec.recv()
    except Closed:
        pass
    sock.close()
    say("response-bytes", len(answer))
    if args.output:
        with open(args.output, "wb") as f:
            f.write(answer)
    else:
        sys.stdout.flush()
        sys.stdout.buffer.write(answer)
        sys.stdout.buffer.flush()
    return 0


# ---- TLS 1.0 after an SSL 2.0-format hello (RFC 2246 and its appendix E.2) ----

def p_hash(hashname, secret, seed, n):
    out, a = b"", seed
    while len(out) < n:
        a = hmac.new(secret, a, hashname).digest()
        out += hmac.new(secret, a + seed, hashname).digest()
    return out[:n]


def prf(secret, label, seed, n):
    half = (len(secret) + 1) // 2
    s1, s2 = secret[:half], secret[len(secret) - half:]
    a = p_hash("md5", s1, label + seed, n)
    b = p_hash("sha1", s2, label + seed, n)
    return bytes(x ^ y for x, y in zip(a, b))


class TLSRecords:
    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""
        self.read_state = None
        self.write_state = None

    def recv_exact(self, n):
        while len(self.buffer) < n:
            piece = self.sock.recv(65536)
            if not piece:
                raise Closed()
            self.buffer += piece
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def protect(self, state, ctype, data):
        mac_key, cipher, seq = state["mac"], state["cipher"], state["seq"]
        state["seq"] += 1
        header = struct.pack(">QBHH", seq, ctype, 0x0301, len(data))
        return hmac.new(mac_key, header + data, "md5").digest(), cipher

    def send(self, ctype, data):
        if self.write_state:
            mac, cipher = self.protect(self.write_state, ctype, data)
            data = cipher.update(data + mac)
        self.sock.sendall(struct.pack(">BHH", ctype, 0x0301, len(data)) + data)

    def recv(self):
        ctype, version, length = struct.unpack(">BHH", self.recv_exact(5))
        data = self.recv_exact(length)
        if self.read_state:
            plain = self.read_state["cipher"].update(data)
            data, mac = plain[:-16], plain[-16:]
            expected, _ = self.protect(self.read_state, ctype, data)
            if expected != mac:
                raise ValueError("bad MAC from the server")
        return ctype, version, data


def run_compatible(args):
    """An SSL 2.0-format CLIENT-HELLO of version 3.1, then TLS 1.0 with
    RSA_WITH_RC4_128_MD5."""
    sock = socket.create_connection((args.host, args.port))
    sock.settimeout(30)
    challenge = os.urandom(args.challenge_length)
    specs = b"\x00\x00\x04" + KINDS[1][0]
    hello = struct.pack(">BHHHH", CLIENT_HELLO, 0x0301, len(specs), 0, len(challenge)) + \
        specs + challenge
    sock.sendall(struct.pack(">H", 0x8000 | len(hello)) + hello)
    client_random = challenge.rjust(32, b"\0")
    transcript = hello
    rec = TLSRecords(sock)
    first = rec.recv_exact(3)
    rec.buffer = first + rec.buffer
    if first[0] & 0x80 and first[2] == SERVER_HELLO:
        say("answer", "ssl2")
        return 1
    pending = b""
    messages = {}
    while 14 not in messages:
        ctype, version, data = rec.recv()
        if ctype != 22:
            say("unexpected", "record %d %s" % (ctype, data.hex()))
            return 1
        pending += data
        while len(pending) >= 4:
            mtype = pending[0]
            mlen = int.from_bytes(pending[1:4], "big")
            if len(pending) < 4 + mlen:
                break
            messages[mtype] = pending[4:4 + mlen]
            transcript += pending[:4 + mlen]
            pending = pending[4 + mlen:]
    sh = messages[2]
    say("server-version", "%04x" % struct.unpack(">H", sh[:2])[0])
    server_random = sh[2:34]
    sid_len = sh[34]
    suite = sh[35 + sid_len:37 + sid_len]
    say("suite", suite.hex())
    certs = messages[11]
    first_len = int.from_bytes(certs[3:6], "big")
    server_cert = x509.load_der_x509_certificate(certs[6:6 + first_len])
    premaster = b"\x03\x01" + os.urandom(46)
    encrypted = server_cert.public_key().encrypt(premaster, asympad.PKCS1v15())
    cke_body = struct.pack(">H", len(encrypted)) + encrypted
    cke = bytes([16]) + len(cke_body).to_bytes(3, "big") + cke_body
    transcript += cke
    rec.send(22, cke)
    master = prf(premaster, b"master secret", client_random + server_random, 48)
    block = prf(master, b"key expansion", server_random + client_random, 64)
    cmac, smac, ckey, skey = block[:16], block[16:32], block[32:48], block[48:64]
    rec.send(20, b"\x01")
    rec.write_state = {"mac": cmac, "seq": 0,
                       "cipher": Cipher(algorithms.ARC4(ckey), None).encryptor()}
    verify = prf(master, b"client finished",
                 hashlib.md5(transcript).digest() + hashlib.sha1(transcript).digest(), 12)
    finished = b"\x14\x00\x00\x0c" + verify
    rec.send(22, finished)
    transcript += finished
    ctype, _, data = rec.recv()
    if ctype != 20:
        say("unexpected", "record %d %s" % (ctype, data.hex()))
        return 1
    rec.read_state = {"mac": smac, "seq": 0,
                      "cipher": Cipher(algorithms.ARC4(skey), None).decryptor()}
    ctype, _, data = rec.recv()
    expected = prf(master, b"server finished",
                   hashlib.md5(transcript).digest() + hashlib.sha1(transcript).digest(), 12)
    ok = ctype == 22 and data == b"\x14\x00\x00\x0c" + expected
    say("finished", "ok" if ok else "wrong")
    if not ok:
        return 1
    if args.data:
        data = os.urandom(args.data)
        rec.send(23, data)
        back = b""
        while len(back) < len(data):
            ctype, _, piece = rec.recv()
            back += piece
        say("echo", "ok" if back == data else "wrong")
    say("done", 1)
    sock.close()
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--kinds", default="123467", help="kinds offered, one digit each")
    ap.add_argument("--pick", type=int, help="kind to choose, whatever the server offered")
    ap.add_argument("--session-id", help="hex id to resume")
    ap.add_argument("--kind", type=int, help="kind of the session resumed")
    ap.add_argument("--master-key", help="hex master key of the session resumed")
    ap.add_argument("--key-arg", help="hex key argument of the session resumed")
    ap.add_argument("--challenge-length", type=int, default=16)
    ap.add_argument("--cert", help="PEM client certificate")
    ap.add_argument("--key", help="PEM client key")
    ap.add_argument("--cert-type", type=int, default=1, help="certificate type to claim")
    ap.add_argument("--data", type=int, default=0, help="bytes to send and read back")
    ap.add_argument("--request", help="text to send after the handshake (\\r, \\n escapes)")
    ap.add_argument("--output", help="file for the answer to --request")
    ap.add_argument("--clear-bytes", type=int, help="clear key bytes to send")
    ap.add_argument("--key-arg-length", type=int, help="key argument bytes to send")
    ap.add_argument("--rsa-block", default="good",
                    choices=["good", "type", "no-separator", "zero-padding", "short", "long",
                             "rollback"])
    ap.add_argument("--flip-mac", action="store_true", help="flip a MAC byte of CLIENT-FINISHED")
    ap.add_argument("--padding-count", type=int, help="padding count of CLIENT-FINISHED")
    ap.add_argument("--full-block-padding", action="store_true",
                    help="data records of whole blocks padded with one more block")
    ap.add_argument("--pause", type=float, default=0, help="seconds to wait before the data")
    ap.add_argument("--tls1", action="store_true",
                    help="an SSL 2.0-format hello of version 3.1, then TLS 1.0")
    args = ap.parse_args()
    try:
        return run_compatible(args) if args.tls1 else run(args)
    except Closed:
        say("closed", 1)
        return 1
    except (ValueError, OSError) as e:
        say("failed", str(e).replace("\n", " "))
        return 1


if __name__ == "__main__":
    sys.exit(main())
