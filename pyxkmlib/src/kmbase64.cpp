// Base64 and the armour files around it: the encoder, the decoder, the
// writer and the two readers that a file is tried with in turn.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "kmcerts.h"
#include "kmengines.h"
#include "kmitems.h"
#include "pyxtrace.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Armour lines by message type; type 6 stands for any BEGIN and END line.
struct Armour {
    const char* begin;
    const char* end;
};
const Armour kArmour[] = {
    {"-----BEGIN PRIVACY-ENHANCED MESSAGE-----", "-----END PRIVACY-ENHANCED MESSAGE-----"},
    {"-----BEGIN CERTIFICATE-----", "-----END CERTIFICATE-----"},
    {"-----BEGIN NEW CERTIFICATE REQUEST-----", "-----END NEW CERTIFICATE REQUEST-----"},
    {"-----BEGIN X509 CERTIFICATE-----", "-----END X509 CERTIFICATE-----"},
    {"-----BEGIN PKCS #7 SIGNED DATA-----", "-----END PKCS #7 SIGNED DATA-----"},
};
constexpr int kKnownTypes = 5;
constexpr int kAnyType = 6;
const char kAnyBegin[] = "-----BEGIN";
const char kAnyEnd[] = "-----END";

const char* const kPemHeaders[] = {"Proc-Type: 4,MIC-ONLY", "Content-Domain: RFC822",
                                   "Originator-Certificate:"};
const char* const kPemEnds[] = {"MIC-Info: RSA-MD2,RSA,", "MIC-Info: RSA-MD5,RSA,"};

#define KM_TRACE(text) PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KM, text)

constexpr int kLineWidth = 64;
// A line arrives in pieces of at most this many characters.
constexpr int kPiece = 79;

// Decoding classes of the bytes: 0-63 a digit, then padding, blank, other.
constexpr unsigned char kPad = 64;
constexpr unsigned char kBlank = 65;
constexpr unsigned char kOther = 66;

struct DecodeTable {
    unsigned char value[256];
    constexpr DecodeTable() : value() {
        for (int i = 0; i < 256; ++i)
            value[i] = kOther;
        for (int i = 0; i < 64; ++i)
            value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
        value[static_cast<unsigned char>('=')] = kPad;
        for (char c : {' ', '\t', '\n', '\r'})
            value[static_cast<unsigned char>(c)] = kBlank;
    }
};
constexpr DecodeTable kDecode;

void clearOutputs(unsigned char** out, unsigned int* outLength) {
    if (out)
        *out = nullptr;
    if (outLength)
        *outLength = 0;
}

// The first steps of both codecs: outputs cleared, 58 for a missing one, 0
// for no input; -1 when there is work to do.
int startCodec(const unsigned char* in, unsigned int inLength, unsigned char** out,
               unsigned int* outLength) {
    clearOutputs(out, outLength);
    if (!out || !outLength)
        return PYXKM_ERR_NULL_PARAMETER;
    return !in || inLength == 0 ? 0 : -1;
}

bool startsWith(const char* text, const char* prefix) {
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

// Removes trailing CR, LF, tabs and spaces and leading tabs and spaces.
char* trimPiece(char* piece) {
    size_t n = strlen(piece);
    while (n > 0 && (piece[n - 1] == '\r' || piece[n - 1] == '\n' || piece[n - 1] == '\t' ||
                     piece[n - 1] == ' '))
        piece[--n] = '\0';
    while (*piece == ' ' || *piece == '\t')
        ++piece;
    return piece;
}

// A header matches when, blanks dropped from both and case ignored, the line
// begins with the expected text.
bool headerMatches(const char* line, const char* expected) {
    auto skip = [](const char*& p) {
        while (*p == ' ' || *p == '\t')
            ++p;
    };
    const char* l = line;
    const char* e = expected;
    for (;;) {
        skip(e);
        if (!*e)
            return true;
        skip(l);
        unsigned char a = static_cast<unsigned char>(*l);
        unsigned char b = static_cast<unsigned char>(*e);
        if (!a)
            return false;
        if (a >= 'A' && a <= 'Z')
            a = static_cast<unsigned char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<unsigned char>(b - 'A' + 'a');
        if (a != b)
            return false;
        ++l;
        ++e;
    }
}

// The text collected between the markers; wiped whenever it is released.
class Collected {
public:
    Collected() = default;
    ~Collected() { kmWipeFree(m_bytes, m_capacity); }
    Collected(const Collected&) = delete;
    Collected& operator=(const Collected&) = delete;

    bool append(const char* text) {
        size_t n = strlen(text);
        if (m_length + n > UINT32_MAX - 1)
            return false;
        if (m_length + n > m_capacity) {
            std::uint32_t capacity = m_capacity ? m_capacity : 256;
            while (capacity < m_length + n)
                capacity = capacity > UINT32_MAX / 2 ? UINT32_MAX - 1 : capacity * 2;
            unsigned char* grown = static_cast<unsigned char*>(PYXKM_Malloc(capacity));
            if (!grown)
                return false;
            if (m_length)
                memcpy(grown, m_bytes, m_length);
            kmWipeFree(m_bytes, m_capacity);
            m_bytes = grown;
            m_capacity = capacity;
        }
        memcpy(m_bytes + m_length, text, n);
        m_length += static_cast<std::uint32_t>(n);
        return true;
    }
    const unsigned char* bytes() const { return m_bytes; }
    std::uint32_t length() const { return m_length; }

private:
    unsigned char* m_bytes = nullptr;
    std::uint32_t m_length = 0;
    std::uint32_t m_capacity = 0;
};

// Opens an armour file for reading; 0 or 81, 79.
int openForReading(const char* fileName, FILE** file) {
    struct stat st;
    if (stat(fileName, &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? PYXKM_ERR_FILE_OPEN_NOT_EXIST
                                                    : PYXKM_ERR_FILE_OPEN_TO_READ;
    // A directory opens for reading here and then reads nothing.
    if (!S_ISREG(st.st_mode))
        return PYXKM_ERR_FILE_OPEN_TO_READ;
    *file = fopen(fileName, "r");
    return *file ? 0 : PYXKM_ERR_FILE_OPEN_TO_READ;
}

// What a reader does with each trimmed piece: 0 to go on, 1 when the end
// marker was seen, -1 when reading stops without it, or a code above 1.
template <class Reader>
int readArmour(const char* fileName, unsigned char** out, unsigned int* outLength,
               Reader reader) {
    clearOutputs(out, outLength);
    if (!out || !outLength || !fileName)
        return PYXKM_ERR_NULL_PARAMETER;
    FILE* file = nullptr;
    int rc = openForReading(fileName, &file);
    if (rc != 0)
        return rc;
    Collected text;
    char buffer[kPiece + 1];
    int state = 0;
    while (state == 0 && fgets(buffer, sizeof buffer, file))
        state = reader(trimPiece(buffer), text);
    explicit_bzero(buffer, sizeof buffer);
    fclose(file);
    if (state > 1)
        return state;
    if (state != 1)
        return PYXKM_ERR_BASE64_INVALID_DATA;
    return KMCMS_Base64DecodeBufToBuf(text.bytes(), text.length(), out, outLength);
}

}  // namespace

void kmRemovePartialFile(const char* fileName) {
    // Only what the writer made: never a device or what a link points to.
    struct stat st;
    if (lstat(fileName, &st) == 0 && S_ISREG(st.st_mode))
        unlink(fileName);
}

int KMCMS_Base64EncodeBufToBuf(const unsigned char* in, unsigned int inLength,
                               unsigned char** out, unsigned int* outLength) {
    KM_TRACE("KMCMS_Base64EncodeBufToBuf()");
    int start = startCodec(in, inLength, out, outLength);
    if (start >= 0)
        return start;
    std::uint64_t size = (static_cast<std::uint64_t>(inLength) + 2) / 3 * 4;
    if (size > UINT32_MAX)
        return PYXKM_ERR_MEMORY_ALLOCATE;
    unsigned char* text = static_cast<unsigned char*>(PYXKM_Malloc(static_cast<unsigned>(size)));
    if (!text)
        return PYXKM_ERR_MEMORY_ALLOCATE;
    unsigned char* w = text;
    const unsigned char* p = in;
    for (unsigned int groups = inLength / 3; groups > 0; --groups, p += 3, w += 4) {
        std::uint32_t v = (p[0] << 16) | (p[1] << 8) | p[2];
        w[0] = kAlphabet[v >> 18];
        w[1] = kAlphabet[(v >> 12) & 63];
        w[2] = kAlphabet[(v >> 6) & 63];
        w[3] = kAlphabet[v & 63];
    }
    unsigned int i = inLength / 3 * 3;
    if (i < inLength) {
        std::uint32_t v = in[i] << 16;
        if (i + 1 < inLength)
            v |= in[i + 1] << 8;
        *w++ = kAlphabet[v >> 18];
        *w++ = kAlphabet[(v >> 12) & 63];
        *w++ = i + 1 < inLength ? kAlphabet[(v >> 6) & 63] : '=';
        *w++ = '=';
    }
    *out = text;
    *outLength = static_cast<unsigned int>(size);
    return 0;
}

int KMCMS_Base64DecodeBufToBuf(const unsigned char* in, unsigned int inLength,
                               unsigned char** out, unsigned int* outLength) {
    KM_TRACE("KMCMS_Base64DecodeBufToBuf()");
    int start = startCodec(in, inLength, out, outLength);
    if (start >= 0)
        return start;
    // Read in place, never past inLength: no working copy is left behind.
    const unsigned char* work = in;
    unsigned int capacity = inLength / 4 * 3;
    unsigned char* bytes = static_cast<unsigned char*>(PYXKM_Malloc(capacity ? capacity : 1));
    if (!bytes)
        return PYXKM_ERR_MEMORY_ALLOCATE;
    const unsigned char* table = kDecode.value;
    unsigned int at = 0;
    unsigned int produced = 0;
    // The class of the next byte that is not blank, or kBlank at the end.
    auto next = [&]() -> unsigned char {
        while (at < inLength) {
            unsigned char v = table[work[at++]];
            if (v != kBlank)
                return v;
        }
        return kBlank;
    };
    int rc = 0;
    for (;;) {
        // Four digits in a row: the common case, without the blank skipping.
        if (inLength - at >= 4) {
            const unsigned char* p = work + at;
            const unsigned char* last = work + inLength - 4;
            unsigned char* w = bytes + produced;
            while (p <= last) {
                std::uint32_t v0 = table[p[0]], v1 = table[p[1]], v2 = table[p[2]],
                              v3 = table[p[3]];
                if ((v0 | v1 | v2 | v3) >= 64)
                    break;
                std::uint32_t v = (v0 << 18) | (v1 << 12) | (v2 << 6) | v3;
                w[0] = static_cast<unsigned char>(v >> 16);
                w[1] = static_cast<unsigned char>(v >> 8);
                w[2] = static_cast<unsigned char>(v);
                w += 3;
                p += 4;
            }
            at = static_cast<unsigned int>(p - work);
            produced = static_cast<unsigned int>(w - bytes);
        }
        unsigned char v0 = next();
        if (v0 == kBlank)
            break;
        unsigned char v1 = next();
        unsigned char v2 = v1 == kBlank ? kBlank : next();
        unsigned char v3 = v2 == kBlank ? kBlank : next();
        if (v3 == kBlank || v0 >= 64 || v1 >= 64) {
            rc = PYXKM_ERR_BASE64_DECODING;
            break;
        }
        bytes[produced++] = static_cast<unsigned char>((v0 << 2) | (v1 >> 4));
        if (v2 == kPad)
            continue;
        if (v2 >= 64) {
            rc = PYXKM_ERR_BASE64_DECODING;
            break;
        }
        bytes[produced++] = static_cast<unsigned char>(((v1 & 15) << 4) | (v2 >> 2));
        if (v3 == kPad)
            continue;
        if (v3 >= 64) {
            rc = PYXKM_ERR_BASE64_DECODING;
            break;
        }
        bytes[produced++] = static_cast<unsigned char>(((v2 & 3) << 6) | v3);
    }
    if (rc != 0 || produced == 0) {
        kmWipeFree(bytes, capacity);
        return rc;
    }
    *out = bytes;
    *outLength = produced;
    return 0;
}

int KMCMS_Base64WriteEncodedBuf(const unsigned char* text, unsigned int length,
                                const char* fileName, int messageType) {
    KM_TRACE("KMCMS_Base64WriteEncodedBuf()");
    if (!text || length == 0)
        return PYXKM_ERR_NULL_PARAMETER;
    if (messageType == 0)
        return PYXKM_ERR_BASE64_INVALID_MSGTYPE;
    FILE* file = fileName ? fopen(fileName, "w") : stdout;
    if (!file)
        return PYXKM_ERR_FILE_OPEN_TO_WRITE;
    const Armour* armour =
        messageType >= 1 && messageType <= kKnownTypes ? &kArmour[messageType - 1] : nullptr;
    bool ok = true;
    if (armour)
        ok = fprintf(file, "%s\n", armour->begin) >= 0;
    for (unsigned int at = 0; ok && at < length; at += kLineWidth) {
        unsigned int n = length - at < kLineWidth ? length - at : kLineWidth;
        ok = fwrite(text + at, 1, n, file) == n && fputc('\n', file) != EOF;
    }
    if (ok && armour)
        ok = fprintf(file, "%s\n", armour->end) >= 0;
    if (fileName) {
        ok = fclose(file) == 0 && ok;
        if (!ok)
            kmRemovePartialFile(fileName);
    } else {
        ok = fflush(file) == 0 && ok;
    }
    return ok ? 0 : PYXKM_ERR_FILE_WRITE;
}

int KMCMS_Base64ReadArmorFile(const char* fileName, unsigned char** out,
                              unsigned int* outLength) {
    KM_TRACE("KMCMS_Base64ReadArmorFile()");
    int type = 0;
    return readArmour(fileName, out, outLength, [&](const char* piece, Collected& text) {
        if (type == 0) {
            for (int t = 1; t <= kKnownTypes && type == 0; ++t)
                if (strcmp(piece, kArmour[t - 1].begin) == 0)
                    type = t;
            if (type == 0 && startsWith(piece, kAnyBegin))
                type = kAnyType;
            return 0;
        }
        if (type == kAnyType ? startsWith(piece, kAnyEnd)
                             : strcmp(piece, kArmour[type - 1].end) == 0)
            return 1;
        return text.append(piece) ? 0 : PYXKM_ERR_MEMORY_ALLOCATE;
    });
}

int KMCMS_Base64ReadPEMFile(const char* fileName, unsigned char** out, unsigned int* outLength) {
    KM_TRACE("KMCMS_Base64ReadPEMFile()");
    bool begun = false;
    unsigned headers = 0;
    return readArmour(fileName, out, outLength, [&](const char* piece, Collected& text) {
        if (!begun) {
            begun = strcmp(piece, kArmour[0].begin) == 0;
            return 0;
        }
        if (headers < sizeof kPemHeaders / sizeof *kPemHeaders)
            return headerMatches(piece, kPemHeaders[headers++]) ? 0 : -1;
        for (const char* end : kPemEnds)
            if (headerMatches(piece, end))
                return 1;
        return text.append(piece) ? 0 : PYXKM_ERR_MEMORY_ALLOCATE;
    });
}
