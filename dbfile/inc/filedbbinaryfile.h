// One open key-database file: locked opens (a lock on byte 0: one writer or
// many readers), exact reads and writes, size changes, and the replacement of
// the whole file by a complete new image. Failures are PYXDBExceptions that
// name the system function and its error number.
#ifndef FILEDBBINARYFILE_H
#define FILEDBBINARYFILE_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "pyxconststring.h"
#include "pyxdbmanager.h"
#include "pyxstring.h"

class FileDBBinaryFile {
public:
    FileDBBinaryFile();
    FileDBBinaryFile(const PYXConstString& name, PYXDBConnectInfo::AccessMode mode);
    ~FileDBBinaryFile();
    FileDBBinaryFile(const FileDBBinaryFile&) = delete;
    FileDBBinaryFile& operator=(const FileDBBinaryFile&) = delete;

    // Creates the file (it must not exist), mode 0600, exclusively locked.
    void openNew(const PYXConstString& name);
    // The lock is held on the file the path names when the open returns.
    void openExisting(const PYXConstString& name, PYXDBConnectInfo::AccessMode mode);
    // openExisting answering the system error (0 on success) instead of
    // throwing.
    int tryOpenExisting(const PYXConstString& name, PYXDBConnectInfo::AccessMode mode);
    // An anonymous temporary file, gone when closed.
    void openTmpFile();
    // A new uniquely named file beside the given one (0600, exclusively
    // locked), for an image that later replaces it with replaceWith.
    void openSibling(const PYXConstString& name);
    void close();
    bool isOpen() const;

    void read(unsigned char* bytes, std::uint32_t length);
    // The same at offset, in one call, leaving the position alone.
    void readAt(long offset, unsigned char* bytes, std::uint32_t length);
    void write(const unsigned char* bytes, std::uint32_t length);
    // Origin 1: from the start, 2: from the current position, 3: from the end.
    long setPosition(long offset, int origin);
    long getSize();
    void setSize(std::uint32_t size);
    // The data reaches the disk.
    void sync();
    const PYXConstString& getFileName() const;
    // The open file is still the one its name names (no other image was
    // renamed over it and it was not removed).
    bool isCurrent() const;

    // Moves this (a sibling) over the file that other holds and takes
    // other's place: other then holds this descriptor and name; this is
    // closed. Both files are synced first, so a crash leaves one whole image.
    void replace(FileDBBinaryFile& other);

    static PYXString fullPathName(const PYXConstString& name);
    static void remove(const PYXConstString& name);
    static bool exists(const PYXConstString& name);

private:
    // Opens retried when another image replaced the file in the meantime.
    static constexpr int kOpenAttempts = 100;
    static int sameFile(int fd, const std::string& path);
    void requireOpen() const;
    void requireClosed() const;
    template <typename Read>
    void readFully(unsigned char* bytes, std::uint32_t length, Read read);

    int m_fd;
    std::FILE* m_tmp;
    PYXConstString m_name;
};

#endif
