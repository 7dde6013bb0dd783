// The legacy key-ring file read and written whole, with its running MD5 over
// the password and every byte up to the end marker.
#include "kmkeyring.h"

#include <cstdio>
#include <cstring>

#include "kmcerts.h"
#include "kmcrypto.h"
#include "kmglobal.h"
#include "pyxbuffer.h"

namespace {

constexpr unsigned kBlock = 16;
const unsigned char kMagic[2] = {0x37, 0x48};

// One MD5 of the library's streaming digest functions.
class Digest {
public:
    Digest() {
        KMCMS_ResetItem(&m_algorithm);
        m_ok = KMCMS_Make_MD5_DigestAlgorithm(&m_algorithm) == 0 &&
               KMCMS_DigestDataInit(&m_algorithm) == 0;
    }
    ~Digest() { KMCMS_FreeAlgorithm(&m_algorithm); }
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void update(const void* bytes, std::uint32_t n) {
        if (!m_ok || n == 0)
            return;
        KMCMS_Buffer item{n, static_cast<unsigned char*>(const_cast<void*>(bytes))};
        m_ok = KMCMS_DigestDataUpdate(&m_algorithm, &item) == 0;
    }
    void update(const char* text) {
        if (text)
            update(text, static_cast<std::uint32_t>(std::strlen(text)));
    }
    // The 16 bytes, or false when the digest failed somewhere.
    bool finish(unsigned char out[kBlock]) {
        if (!m_ok)
            return false;
        KMCMS_Buffer digest{0, nullptr};
        bool ok = KMCMS_DigestDataFinal(&m_algorithm, &digest) == 0 && digest.length == kBlock;
        if (ok)
            std::memcpy(out, digest.data, kBlock);
        KMCMS_FreeBuffer(&digest);
        return ok;
    }

private:
    KMCMS_Algorithm m_algorithm;
    bool m_ok = false;
};

std::int32_t be32(const unsigned char* p) {
    return static_cast<std::int32_t>((std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                                     (std::uint32_t(p[2]) << 8) | p[3]);
}

// Header bytes 8 to 15 from the password and bytes 0 to 7.
bool passwordCheck(const char* password, const unsigned char* header, unsigned char out[8]) {
    Digest check;
    check.update(password);
    check.update(header, 8);
    unsigned char digest[kBlock];
    if (!check.finish(digest))
        return false;
    std::memcpy(out, digest, 8);
    return true;
}

void wipeFree(KMWEBDB_Bytes& b) {
    if (b.data) {
        volatile unsigned char* p = b.data;
        for (std::uint32_t i = 0; i < b.length; ++i) p[i] = 0;
    }
}

char* copyText(const char* text) {
    std::size_t n = std::strlen(text) + 1;
    char* out = static_cast<char*>(PYXKM_Malloc(static_cast<unsigned>(n)));
    if (out)
        std::memcpy(out, text, n);
    return out;
}

class File {
public:
    explicit File(FILE* f) : m_f(f) {}
    ~File() {
        if (m_f)
            std::fclose(m_f);
    }
    FILE* get() const { return m_f; }

private:
    FILE* m_f;
};

// The write lock: a pool mutex, made on first use.
unsigned writeLockId() {
    static const unsigned id = kmglobal::allocateMutex();
    return id;
}

int readRing(const char* fileName, const char* password, KMWEBDB_KeyRing* keyRing) {
    if (password && !(keyRing->password = copyText(password)))
        return PYXKM_ERR_MEMORY_ALLOCATE;
    Digest running;
    running.update(password);
    File file(fileName ? std::fopen(fileName, "rb") : nullptr);
    if (!file.get())
        return PYXKM_ERR_DATABASE_PASSWORD_CORRUPTION;
    unsigned char header[kBlock];
    if (std::fread(header, 1, kBlock, file.get()) != kBlock)
        return PYXKM_ERR_IO;
    if (header[2] != 1 || header[3] != 1 || std::memcmp(header, kMagic, 2) != 0)
        return PYXKM_ERR_WEBDB_DATA_BAD_FORMAT;
    unsigned char check[8];
    if (!passwordCheck(password, header, check))
        return PYXKM_ERR_UNKNOWN;
    if (std::memcmp(check, header + 8, 8) != 0)
        return PYXKM_ERR_DATABASE_PASSWORD_CORRUPTION;
    keyRing->expiry = be32(header + 4);
    running.update(header, kBlock);
    unsigned char record[kKeyRingRecordLimit];
    bool ended = false;
    for (;;) {
        unsigned char head[kBlock];
        std::size_t got = std::fread(head, 1, kBlock, file.get());
        if (got == 0)
            break;
        if (got != kBlock)
            return PYXKM_ERR_WEBDB_DATA_BAD_FORMAT;
        running.update(head, kBlock);
        static const unsigned char zeros[kBlock] = {};
        if (std::memcmp(head, zeros, kBlock) == 0) {
            ended = true;
            break;
        }
        KMWEBDB_Entry* entry =
            static_cast<KMWEBDB_Entry*>(PYXKM_Calloc(1, sizeof(KMWEBDB_Entry)));
        if (!entry)
            return PYXKM_ERR_MEMORY_ALLOCATE;
        KMWEBDB_AppendEntry(keyRing, entry);
        entry->trust = head[14];
        std::uint32_t lengths[KMWEBDB_FIELDS];
        std::uint32_t total = 0;
        for (unsigned i = 0; i < KMWEBDB_FIELDS; ++i) {
            lengths[i] = (std::uint32_t(head[2 * i]) << 8) | head[2 * i + 1];
            total += lengths[i];
        }
        std::size_t want = total < kKeyRingRecordLimit ? total : kKeyRingRecordLimit;
        if (std::fread(record, 1, want, file.get()) != total)
            return PYXKM_ERR_IO;
        running.update(record, total);
        std::uint32_t at = 0;
        for (unsigned i = 0; i < KMWEBDB_FIELDS; ++i) {
            if (lengths[i] == 0)
                continue;
            unsigned char* bytes = static_cast<unsigned char*>(PYXKM_Malloc(lengths[i]));
            if (!bytes)
                return PYXKM_ERR_MEMORY_ALLOCATE;
            std::memcpy(bytes, record + at, lengths[i]);
            entry->fields[i] = {bytes, lengths[i]};
            at += lengths[i];
        }
    }
    volatile unsigned char* r = record;
    for (unsigned i = 0; i < sizeof record; ++i) r[i] = 0;
    if (!ended)
        return PYXKM_ERR_WEBDB_DATA_BAD_FORMAT;
    unsigned char digest[kBlock], trailer[kBlock];
    if (!running.finish(digest))
        return PYXKM_ERR_UNKNOWN;
    if (std::fread(trailer, 1, kBlock, file.get()) != kBlock ||
        std::memcmp(trailer, digest, kBlock) != 0)
        return PYXKM_ERR_WEBDB_DATA_BAD_FORMAT;
    return 0;
}

}  // namespace

int KMWEBDB_AppendEntry(KMWEBDB_KeyRing* keyRing, KMWEBDB_Entry* entry) {
    if (!keyRing || !entry)
        return PYXKM_ERR_NULL_PARAMETER;
    entry->next = nullptr;
    if (keyRing->last)
        keyRing->last->next = entry;
    else
        keyRing->first = entry;
    keyRing->last = entry;
    return 0;
}

void KMWEBDB_FreeEntry(KMWEBDB_Entry* entry) {
    if (!entry)
        return;
    wipeFree(entry->fields[KMWEBDB_OPAQUE]);
    wipeFree(entry->fields[KMWEBDB_PRIVATE_KEY]);
    for (KMWEBDB_Bytes& b : entry->fields) PYXKM_Free(b.data);
    PYXKM_Free(entry);
}

void KMWEBDB_FreeKeyRing(KMWEBDB_KeyRing* keyRing) {
    if (!keyRing)
        return;
    for (KMWEBDB_Entry* e = keyRing->first; e;) {
        KMWEBDB_Entry* next = e->next;
        KMWEBDB_FreeEntry(e);
        e = next;
    }
    if (keyRing->password) {
        volatile char* p = keyRing->password;
        while (*p) *p++ = 0;
        PYXKM_Free(keyRing->password);
    }
    *keyRing = KMWEBDB_KeyRing{};
}

int KMWEBDB_ReadKeyRing(const char* fileName, const char* password, KMWEBDB_KeyRing* keyRing) {
    if (!keyRing)
        return PYXKM_ERR_NULL_PARAMETER;
    *keyRing = KMWEBDB_KeyRing{};
    int rc = readRing(fileName, password, keyRing);
    if (rc != 0)
        KMWEBDB_FreeKeyRing(keyRing);
    return rc;
}

int KMWEBDB_WriteKeyRing(const char* fileName, const char* password, KMWEBDB_KeyRing* keyRing) {
    if (!keyRing)
        return PYXKM_ERR_NULL_PARAMETER;
    if (!fileName)
        return PYXKM_ERR_DATABASE_PASSWORD_CORRUPTION;
    Digest running;
    running.update(password);
    kmglobal::PoolLock lock(writeLockId());
    if (!keyRing->password && password && !(keyRing->password = copyText(password)))
        return PYXKM_ERR_MEMORY_ALLOCATE;
    PYXBuffer out;
    out.setSensitiveData();
    unsigned char header[kBlock] = {kMagic[0], kMagic[1], 1, 1};
    std::uint32_t expiry = static_cast<std::uint32_t>(keyRing->expiry);
    for (unsigned i = 0; i < 4; ++i) header[4 + i] = static_cast<unsigned char>(expiry >> (24 - 8 * i));
    if (!passwordCheck(password, header, header + 8))
        return PYXKM_ERR_UNKNOWN;
    out.append(kBlock, header);
    unsigned char record[kKeyRingRecordLimit];
    int rc = 0;
    for (const KMWEBDB_Entry* e = keyRing->first; e && rc == 0; e = e->next) {
        std::uint32_t used = kBlock;
        std::memset(record, 0, kBlock);
        for (unsigned i = 0; i < KMWEBDB_FIELDS; ++i) {
            std::uint32_t n = e->fields[i].data ? e->fields[i].length : 0;
            if (n > 0xFFFF || n > kKeyRingRecordLimit - used) {
                rc = PYXKM_ERR_FILE_WRITE;
                break;
            }
            record[2 * i] = static_cast<unsigned char>(n >> 8);
            record[2 * i + 1] = static_cast<unsigned char>(n);
            if (n)
                std::memcpy(record + used, e->fields[i].data, n);
            used += n;
        }
        record[14] = e->trust;
        if (rc == 0)
            out.append(used, record);
    }
    volatile unsigned char* r = record;
    for (unsigned i = 0; i < sizeof record; ++i) r[i] = 0;
    if (rc != 0)
        return rc;
    const unsigned char zeros[kBlock] = {};
    out.append(kBlock, zeros);
    running.update(out.getValue(), out.getLength());
    unsigned char trailer[kBlock];
    if (!running.finish(trailer))
        return PYXKM_ERR_UNKNOWN;
    out.append(kBlock, trailer);
    rc = kmWriteFileReplacing(fileName, out);
    return rc == PYXKM_ERR_FILE_OPEN_TO_WRITE ? PYXKM_ERR_DATABASE_PASSWORD_CORRUPTION : rc;
}
