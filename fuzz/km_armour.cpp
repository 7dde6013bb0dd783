// Key-management armour readers and Base64 decoder on arbitrary bytes: the
// bytes as an armour file (an in-memory file) through both readers, and as
// Base64 text through the decoder. Whatever decodes must encode back to
// Base64 that decodes to the same bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kmengines.h"
#include "pyxkeyadmin.h"

namespace {

void checkRoundTrip(const unsigned char* bytes, unsigned int length) {
    unsigned char* text = nullptr;
    unsigned int textLength = 0;
    if (KMCMS_Base64EncodeBufToBuf(bytes, length, &text, &textLength) != 0)
        std::abort();
    unsigned char* back = nullptr;
    unsigned int backLength = 0;
    if (KMCMS_Base64DecodeBufToBuf(text, textLength, &back, &backLength) != 0 ||
        backLength != length || (length && std::memcmp(back, bytes, length) != 0))
        std::abort();
    PYXKM_Free(text);
    PYXKM_Free(back);
}

void readWith(int (*reader)(const char*, unsigned char**, unsigned int*), const char* name) {
    unsigned char* out = nullptr;
    unsigned int length = 0;
    int rc = reader(name, &out, &length);
    if (rc != 0 && (out || length))
        std::abort();
    if (rc == 0)
        checkRoundTrip(out, length);
    PYXKM_Free(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    unsigned char* out = nullptr;
    unsigned int length = 0;
    int rc = PYXKM_Base64DecodeBufToBuf(data, static_cast<unsigned int>(size), &out, &length);
    if (rc != 0 && (out || length))
        std::abort();
    if (rc == 0)
        checkRoundTrip(out, length);
    PYXKM_Free(out);

    int fd = memfd_create("km_armour", 0);
    if (fd < 0)
        return 0;
    if (size == 0 || write(fd, data, size) == static_cast<ssize_t>(size)) {
        std::string name = "/proc/self/fd/" + std::to_string(fd);
        readWith(&KMCMS_Base64ReadArmorFile, name.c_str());
        readWith(&KMCMS_Base64ReadPEMFile, name.c_str());
        readWith(&PYXKM_Base64DecodeFileToBuf, name.c_str());
    }
    close(fd);
    return 0;
}
