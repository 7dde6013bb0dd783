#include "filedbbinaryfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "filedbtesthooks.h"
#include "pyxexception.h"
#include "pyxsystem.h"
#include "pyxtrace.h"

namespace {

[[noreturn]] void fail(int line, int code, const char* function, int error) {
    throw PYXDBException(__FILE_NAME__, line, code, function, error);
}

std::string directoryOf(const std::string& path) {
    std::string::size_type at = path.find_last_of("/\\");
    if (at == std::string::npos)
        return ".";
    if (at == 0)
        return "/";
    return path.substr(0, at);
}

void syncDirectory(const std::string& path) {
    int fd = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

std::string slashes(const PYXConstString& name) {
    std::string s(name.data(), name.length());
    for (char& c : s)
        if (c == '\\')
            c = '/';
    return s;
}

}  // namespace

FileDBBinaryFile::FileDBBinaryFile() : m_fd(-1), m_tmp(nullptr) {}

FileDBBinaryFile::FileDBBinaryFile(const PYXConstString& name, PYXDBConnectInfo::AccessMode mode)
    : FileDBBinaryFile() {
    openExisting(name, mode);
}

FileDBBinaryFile::~FileDBBinaryFile() {
    try {
        if (isOpen())
            close();
    } catch (...) {
    }
}

void FileDBBinaryFile::openNew(const PYXConstString& name) {
    requireClosed();
    int fd = -1;
    int rc = pyx_openExclusive(fd, slashes(name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (rc != 0)
        fail(__LINE__, PYXDB_ERR_DB_CREATE_FAILED, "pyx_openExclusive", rc);
    m_fd = fd;
    m_name = name;
}

void FileDBBinaryFile::openExisting(const PYXConstString& name, PYXDBConnectInfo::AccessMode mode) {
    int rc = tryOpenExisting(name, mode);
    if (rc != 0)
        fail(__LINE__, PYXDB_ERR_DB_OPEN_FAILED,
             mode == PYXDBConnectInfo::ACCESS_READWRITE ? "pyx_openExclusive"
                                                        : "pyx_openSharedRead",
             rc);
}

// A lock is granted on what the descriptor opened; when another writer
// renamed a new image over the path in between, the lock guards a file
// nobody else will see again, so open the path anew.
int FileDBBinaryFile::tryOpenExisting(const PYXConstString& name,
                                      PYXDBConnectInfo::AccessMode mode) {
    requireClosed();
    std::string path = slashes(name);
    bool exclusive = mode == PYXDBConnectInfo::ACCESS_READWRITE;
    for (int attempt = 0;; ++attempt) {
        int fd = -1;
        int rc = exclusive ? pyx_openExclusive(fd, path.c_str(), O_RDWR, 0600)
                           : pyx_openSharedRead(fd, path.c_str(), O_RDONLY);
        if (rc == 0)
            rc = FILEDB_LATE_LOCK(fd, exclusive);
        if (rc != 0) {
            if (fd >= 0)
                pyx_close(fd);
            return rc;
        }
        rc = sameFile(fd, path);
        if (rc == 0) {
            m_fd = fd;
            m_name = name;
            return 0;
        }
        pyx_unlockfile(fd, 0, 1);
        pyx_close(fd);
        if (rc != ESTALE || attempt >= kOpenAttempts)
            return rc;
    }
}

// 0 when the descriptor is the file the path names, ESTALE when the path
// names another, or the error of stat (ENOENT: the file was removed).
int FileDBBinaryFile::sameFile(int fd, const std::string& path) {
    struct stat held;
    struct stat named;
    if (::fstat(fd, &held) != 0)
        return errno;
    if (::stat(path.c_str(), &named) != 0)
        return errno;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino ? 0 : ESTALE;
}

bool FileDBBinaryFile::isCurrent() const {
    return m_fd >= 0 && !m_tmp && sameFile(m_fd, slashes(m_name)) == 0;
}

void FileDBBinaryFile::openTmpFile() {
    requireClosed();
    std::FILE* f = std::tmpfile();
    if (!f)
        fail(__LINE__, PYXDB_ERR_DB_CREATE_FAILED, "tmpfile", errno);
    m_tmp = f;
    m_fd = fileno(f);
    m_name = PYXConstString();
}

void FileDBBinaryFile::openSibling(const PYXConstString& name) {
    requireClosed();
    std::string pattern = slashes(name) + ".XXXXXX";
    std::string buf = pattern;
    int fd = ::mkstemp(&buf[0]);
    if (fd < 0)
        fail(__LINE__, PYXDB_ERR_DB_CREATE_FAILED, "pyx_openExclusive", errno);
    ::fchmod(fd, 0600);
    int rc = pyx_lockfile(fd, 0, 1, PYX_LOCK_EXCLUSIVE | PYX_LOCK_FAIL_IMMEDIATELY);
    if (rc != 0) {
        ::close(fd);
        ::unlink(buf.c_str());
        fail(__LINE__, PYXDB_ERR_DB_CREATE_FAILED, "pyx_openExclusive", rc);
    }
    m_fd = fd;
    m_name = PYXConstString(buf.c_str());
}

void FileDBBinaryFile::close() {
    requireOpen();
    if (m_tmp) {
        if (std::fclose(m_tmp) != 0)
            fail(__LINE__, PYXDB_ERR_DB_CLOSE_FAILED, "fclose", errno);
    } else {
        pyx_unlockfile(m_fd, 0, 1);
        if (pyx_close(m_fd) != 0)
            fail(__LINE__, PYXDB_ERR_DB_CLOSE_FAILED, "pyx_close", errno);
    }
    m_tmp = nullptr;
    m_fd = -1;
    m_name = PYXConstString();
}

bool FileDBBinaryFile::isOpen() const {
    return m_fd >= 0;
}

// Reads all of length with read(bytes, count, done) until it has or fails.
template <typename Read>
void FileDBBinaryFile::readFully(unsigned char* bytes, std::uint32_t length, Read read) {
    requireOpen();
    std::uint32_t done = 0;
    while (done < length) {
        long n = read(bytes + done, length - done, done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(__LINE__, PYXDB_ERR_DB_READ_FAILED, "pyx_read", errno);
        if (n == 0)
            fail(__LINE__, PYXDB_ERR_DB_READ_FAILED, "pyx_read", static_cast<int>(done));
        done += static_cast<std::uint32_t>(n);
    }
}

void FileDBBinaryFile::read(unsigned char* bytes, std::uint32_t length) {
    readFully(bytes, length, [this](unsigned char* at, std::uint32_t n, std::uint32_t) {
        return pyx_read(m_fd, at, n);
    });
}

void FileDBBinaryFile::readAt(long offset, unsigned char* bytes, std::uint32_t length) {
    readFully(bytes, length, [this, offset](unsigned char* at, std::uint32_t n, std::uint32_t done) {
        return static_cast<long>(::pread(m_fd, at, n, offset + static_cast<long>(done)));
    });
}

void FileDBBinaryFile::write(const unsigned char* bytes, std::uint32_t length) {
    requireOpen();
    FILEDB_BEFORE_WRITE();
    std::uint32_t done = 0;
    while (done < length) {
        long n = pyx_write(m_fd, bytes + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(__LINE__, PYXDB_ERR_DB_WRITE_FAILED, "pyx_write", errno);
        if (n == 0)
            fail(__LINE__, PYXDB_ERR_DB_WRITE_FAILED, "pyx_write", static_cast<int>(done));
        done += static_cast<std::uint32_t>(n);
    }
}

long FileDBBinaryFile::setPosition(long offset, int origin) {
    requireOpen();
    int whence = origin == 2 ? SEEK_CUR : origin == 3 ? SEEK_END : SEEK_SET;
    long at = pyx_lseek(m_fd, offset, whence);
    if (at < 0)
        fail(__LINE__, PYXDB_ERR_DB_WRITE_FAILED, "pyx_seek", errno);
    return at;
}

long FileDBBinaryFile::getSize() {
    requireOpen();
    long size = pyx_filesize(m_fd);
    if (size < 0)
        fail(__LINE__, PYXDB_ERR_DB_READ_FAILED, "pyx_filesize", errno);
    return size;
}

void FileDBBinaryFile::setSize(std::uint32_t size) {
    requireOpen();
    FILEDB_BEFORE_WRITE();
    if (pyx_chsize(m_fd, size) != 0)
        fail(__LINE__, PYXDB_ERR_DB_WRITE_FAILED, "pyx_chsize", errno);
}

void FileDBBinaryFile::sync() {
    requireOpen();
    // The bytes and the length; the times need no sync.
    if (::fdatasync(m_fd) != 0)
        fail(__LINE__, PYXDB_ERR_DB_WRITE_FAILED, "fsync", errno);
}

const PYXConstString& FileDBBinaryFile::getFileName() const {
    return m_name;
}

void FileDBBinaryFile::replace(FileDBBinaryFile& other) {
    requireOpen();
    other.requireOpen();
    sync();
    FILEDB_BEFORE_WRITE();
    if (pyx_rename(slashes(m_name).c_str(), slashes(other.m_name).c_str()) != 0)
        fail(__LINE__, PYXDB_ERR_DB_WRITE_FAILED, "pyx_rename", errno);
    syncDirectory(slashes(other.m_name));
    // The old image is gone from the directory; its descriptor goes too.
    pyx_unlockfile(other.m_fd, 0, 1);
    pyx_close(other.m_fd);
    other.m_fd = m_fd;
    m_fd = -1;
    m_name = PYXConstString();
}

PYXString FileDBBinaryFile::fullPathName(const PYXConstString& name) {
    char out[261];
    std::string s(name.data(), name.length());
    if (!pyx_fullpath(out, s.c_str()))
        fail(__LINE__, PYXDB_ERR_DB_OPEN_FAILED, "pyx_fullpath", errno);
    return PYXString(out);
}

void FileDBBinaryFile::remove(const PYXConstString& name) {
    if (pyx_unlink(slashes(name).c_str()) != 0)
        fail(__LINE__, PYXDB_ERR_DB_DELETE_FAILED, "pyx_unlink", errno);
}

bool FileDBBinaryFile::exists(const PYXConstString& name) {
    struct stat st;
    return ::stat(slashes(name).c_str(), &st) == 0;
}

void FileDBBinaryFile::requireOpen() const {
    if (m_fd < 0)
        throw PYXDBException(__FILE_NAME__, __LINE__, PYXDB_ERR_DB_NOT_OPENED, "");
}

void FileDBBinaryFile::requireClosed() const {
    if (m_fd >= 0)
        throw PYXDBException(__FILE_NAME__, __LINE__, PYXDB_ERR_DB_ALREADY_OPENED, "");
}
