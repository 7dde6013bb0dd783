// The 80-byte header at the start of every key-database file, and the
// password header hash MD5(header[0..47] || password) that proves a password.
// The bytes are kept exactly as they stand in the file; integers big-endian.
#ifndef FILEDBHEADER_H
#define FILEDBHEADER_H

#include <cstdint>

#include "asnbuffer.h"
#include "pyxbuffer.h"
#include "pyxstring.h"

class FileDBBinaryFile;
class PYXKRYAlgorithmFactory;
class PYXKRYDigestAlgorithm;

class FileDBHeader {
public:
    static constexpr std::uint32_t kSize = 80;
    static constexpr std::uint32_t kHashedSize = 48;
    static constexpr std::uint32_t kDatabaseHashedSize = 64;
    static constexpr unsigned char kMajorVersion = 3;

    // Zeros, then magic 37 48 and major version 3.
    explicit FileDBHeader(const PYXKRYAlgorithmFactory& factory);
    // The first 80 bytes of the file.
    FileDBHeader(const PYXKRYAlgorithmFactory& factory, FileDBBinaryFile& file);
    FileDBHeader(const FileDBHeader& other, const PYXKRYAlgorithmFactory& factory);
    ~FileDBHeader();
    FileDBHeader(const FileDBHeader&) = delete;
    // The bytes only; the digest stays this header's own.
    FileDBHeader& operator=(const FileDBHeader& other);

    void write(FileDBBinaryFile& file) const;
    const unsigned char* getBuffer() const;
    void setBuffer(const unsigned char* bytes);

    unsigned char getMajorVersionNumber() const;
    void setMinorVersionNumber(unsigned char minor);
    unsigned char getMinorVersionNumber() const;
    void setPasswordExpirationTime(std::uint32_t time);
    std::uint32_t getPasswordExpirationTime() const;
    void setFileType(const char type[8]);
    PYXBuffer getFileType() const;
    void setFixedRecordLength(std::uint32_t length);
    std::uint32_t getFixedRecordLength() const;
    void setRecordsAllocated(std::uint32_t count);
    std::uint32_t getRecordsAllocated() const;
    // At most 23 bytes are kept; byte 47 stays 0.
    void setFileLabel(const PYXString& label);
    PYXString getFileLabel() const;
    void setPasswordHeaderHash(const PYXASNCBuffer& password);
    PYXBuffer getPasswordHeaderHash() const;
    void setPasswordDatabaseHash(const PYXBuffer& hash);
    void setPasswordDatabaseHash(const unsigned char hash[16]);
    PYXBuffer getPasswordDatabaseHash() const;

    PYXBuffer computePasswordHeaderHash(const PYXASNCBuffer& password) const;
    // 574017: magic or major version.
    void validate() const;
    // 574016: the stored header hash is not this password's.
    void validatePassword(const PYXASNCBuffer& password) const;
    // 574016: the stored database hash differs from the first 16 bytes given.
    void validateDatabaseHash(const PYXBuffer& hash) const;

private:
    std::uint32_t getWord(unsigned offset) const;
    void setWord(unsigned offset, std::uint32_t value);

    unsigned char m_bytes[kSize];
    PYXKRYDigestAlgorithm* m_md5;
};

#endif
