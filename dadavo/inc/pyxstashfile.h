// The password stash file: exactly 129 bytes, the password and a zero byte,
// then filler bytes holding their own offset, every byte XORed with one
// scramble constant. Every reader and writer of the format includes this.
// The scramble is obfuscation, not encryption: the file's owner-only rights
// are what keep the password.
#ifndef PYXSTASHFILE_H
#define PYXSTASHFILE_H

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pyxstash {

constexpr unsigned char kScramble = 0xF5;
constexpr std::size_t kFileSize = 129;
constexpr std::size_t kMaxPassword = kFileSize - 1;

// Fills out (kFileSize bytes) with the password and a terminating zero and
// answers its length; -1 when path is not a regular file of kFileSize bytes
// or holds no zero byte. out is wiped on failure.
inline int readPassword(const char* path, char* out) {
    std::memset(out, 0, kFileSize);
    if (!path || !*path)
        return -1;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size != static_cast<off_t>(kFileSize)) {
        ::close(fd);
        return -1;
    }
    unsigned char bytes[kFileSize + 1];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
        if (n < 0) {
            got = 0;
            break;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    int length = -1;
    if (got == kFileSize) {
        for (std::size_t i = 0; i < kFileSize; ++i) {
            unsigned char c = bytes[i] ^ kScramble;
            if (c == 0) {
                length = static_cast<int>(i);
                break;
            }
            out[i] = static_cast<char>(c);
        }
    }
    explicit_bzero(bytes, sizeof bytes);
    if (length < 0)
        explicit_bzero(out, kFileSize);
    return length;
}

// The file's 129 bytes for a password of at most kMaxPassword characters
// (a longer one is cut); what a writer puts on disk.
inline void scramble(const char* password, std::size_t length, unsigned char* out) {
    if (length > kMaxPassword)
        length = kMaxPassword;
    for (std::size_t i = 0; i < kFileSize; ++i) {
        unsigned char plain = i < length ? static_cast<unsigned char>(password[i])
                              : i == length ? 0
                                            : static_cast<unsigned char>(i);
        out[i] = plain ^ kScramble;
    }
}

}  // namespace pyxstash

#endif
