# Key material of SSL 3.0 and TLS 1.0 suites, from the RFC text:
#   tlskeys.py VERSION PREMASTER CLIENT_RANDOM SERVER_RANDOM MAC KEY EXPANDED IV EXPORT
# (hex bytes, decimal lengths); prints master secret and the six keys in hex.
# VERSION ssl3-master or tls-master takes the second argument as the master secret.
import hashlib
import hmac
import sys


def p_hash(h, secret, seed, n):
    out, a = b"", seed
    while len(out) < n:
        a = hmac.new(secret, a, h).digest()
        out += hmac.new(secret, a + seed, h).digest()
    return out[:n]


def prf(secret, label, seed, n):
    half = (len(secret) + 1) // 2
    a = p_hash(hashlib.md5, secret[:half], label + seed, n)
    b = p_hash(hashlib.sha1, secret[len(secret) - half:], label + seed, n)
    return bytes(x ^ y for x, y in zip(a, b))


def ssl3(secret, seed, n):
    out, i = b"", 0
    while len(out) < n:
        salt = bytes([65 + i]) * (i + 1)
        out += hashlib.md5(secret + hashlib.sha1(salt + secret + seed).digest()).digest()
        i += 1
    return out[:n]


version = sys.argv[1]
pre, cr, sr = (bytes.fromhex(x) for x in sys.argv[2:5])
mac, key, expanded, iv, export = (int(x) for x in sys.argv[5:10])
given = version.endswith("-master")
version = version.replace("-master", "")
if version == "ssl3":
    master = pre if given else ssl3(pre, cr + sr, 48)
    block = ssl3(master, sr + cr, 2 * (mac + key + iv))
else:
    master = pre if given else prf(pre, b"master secret", cr + sr, 48)
    block = prf(master, b"key expansion", sr + cr, 2 * (mac + key + iv))
parts, at = [], 0
for n in (mac, mac, key, key, iv, iv):
    parts.append(block[at:at + n])
    at += n
if export:
    ck, sk = parts[2], parts[3]
    if version == "ssl3":
        parts[2] = hashlib.md5(ck + cr + sr).digest()[:expanded]
        parts[3] = hashlib.md5(sk + sr + cr).digest()[:expanded]
        parts[4] = hashlib.md5(cr + sr).digest()[:iv]
        parts[5] = hashlib.md5(sr + cr).digest()[:iv]
    else:
        parts[2] = prf(ck, b"client write key", cr + sr, expanded)
        parts[3] = prf(sk, b"server write key", cr + sr, expanded)
        ivs = prf(b"", b"IV block", cr + sr, 2 * iv)
        parts[4], parts[5] = ivs[:iv], ivs[iv:]
print(master.hex())
for p in parts:
    print(p.hex())
