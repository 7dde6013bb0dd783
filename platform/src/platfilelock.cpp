#include "platfilelock.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>

#include "platerror.h"

namespace pyxplat {

namespace {

int apply(int fd, short type, std::uint64_t offset, std::uint64_t length, bool wait) {
    // A zero length would mean "to the end of the file and beyond" to fcntl.
    if (length == 0 || offset > static_cast<std::uint64_t>(INT64_MAX) ||
        length > static_cast<std::uint64_t>(INT64_MAX) - offset) {
        set_last_error(EINVAL);
        return EINVAL;
    }
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    fl.l_pid = 0;  // required for open-file-description locks
    int rc;
    do {
        rc = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
    } while (rc == -1 && errno == EINTR);
    if (rc == -1) {
        int e = (errno == EACCES) ? EAGAIN : errno;
        set_last_error(e);
        return e;
    }
    return 0;
}

}  // namespace

int lock_range(int fd, std::uint64_t offset, std::uint64_t length, bool exclusive, bool wait) {
    return apply(fd, exclusive ? F_WRLCK : F_RDLCK, offset, length, wait);
}

int unlock_range(int fd, std::uint64_t offset, std::uint64_t length) {
    return apply(fd, F_UNLCK, offset, length, false);
}

}  // namespace pyxplat
