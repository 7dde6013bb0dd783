#include "filedbheader.h"

#include <cstring>

#include "filedbbinaryfile.h"
#include "pyxexception.h"
#include "pyxkryalgorithm.h"
#include "pyxkryalgorithmfactory.h"
#include "pyxsystem.h"
#include "pyxutility.h"

namespace {

constexpr unsigned kMagic0 = 0x37;
constexpr unsigned kMagic1 = 0x48;
constexpr unsigned kLabelOffset = 24;
constexpr unsigned kLabelSize = 24;
constexpr unsigned kHeaderHashOffset = 48;
constexpr unsigned kDatabaseHashOffset = 64;

PYXASNCBuffer view(const unsigned char* p, std::uint32_t n) {
    return PYXASNCBuffer(const_cast<unsigned char*>(p), n);
}

}  // namespace

FileDBHeader::FileDBHeader(const PYXKRYAlgorithmFactory& factory)
    : m_md5(factory.make_MD5_DigestAlgorithm()) {
    std::memset(m_bytes, 0, kSize);
    m_bytes[0] = kMagic0;
    m_bytes[1] = kMagic1;
    m_bytes[2] = kMajorVersion;
}

FileDBHeader::FileDBHeader(const PYXKRYAlgorithmFactory& factory, FileDBBinaryFile& file)
    : m_md5(nullptr) {
    file.setPosition(0, 1);
    file.read(m_bytes, kSize);
    m_md5 = factory.make_MD5_DigestAlgorithm();
}

FileDBHeader::FileDBHeader(const FileDBHeader& other, const PYXKRYAlgorithmFactory& factory)
    : m_md5(factory.make_MD5_DigestAlgorithm()) {
    std::memcpy(m_bytes, other.m_bytes, kSize);
}

FileDBHeader::~FileDBHeader() {
    delete m_md5;
}

FileDBHeader& FileDBHeader::operator=(const FileDBHeader& other) {
    std::memcpy(m_bytes, other.m_bytes, kSize);
    return *this;
}

void FileDBHeader::write(FileDBBinaryFile& file) const {
    file.setPosition(0, 1);
    file.write(m_bytes, kSize);
}

const unsigned char* FileDBHeader::getBuffer() const {
    return m_bytes;
}

void FileDBHeader::setBuffer(const unsigned char* bytes) {
    std::memcpy(m_bytes, bytes, kSize);
}

unsigned char FileDBHeader::getMajorVersionNumber() const {
    return m_bytes[2];
}

void FileDBHeader::setMinorVersionNumber(unsigned char minor) {
    m_bytes[3] = minor;
}

unsigned char FileDBHeader::getMinorVersionNumber() const {
    return m_bytes[3];
}

void FileDBHeader::setPasswordExpirationTime(std::uint32_t time) {
    setWord(4, time);
}

std::uint32_t FileDBHeader::getPasswordExpirationTime() const {
    return getWord(4);
}

void FileDBHeader::setFileType(const char type[8]) {
    std::memcpy(m_bytes + 8, type, 8);
}

PYXBuffer FileDBHeader::getFileType() const {
    return PYXBuffer(8, m_bytes + 8);
}

void FileDBHeader::setFixedRecordLength(std::uint32_t length) {
    setWord(16, length);
}

std::uint32_t FileDBHeader::getFixedRecordLength() const {
    return getWord(16);
}

void FileDBHeader::setRecordsAllocated(std::uint32_t count) {
    setWord(20, count);
}

std::uint32_t FileDBHeader::getRecordsAllocated() const {
    return getWord(20);
}

void FileDBHeader::setFileLabel(const PYXString& label) {
    PYXString net = PYXUtility::hostStringToNetString(label);
    std::memset(m_bytes + kLabelOffset, 0, kLabelSize);
    std::size_t n = std::strlen(net.c_str());
    if (n > kLabelSize - 1)
        n = kLabelSize - 1;
    std::memcpy(m_bytes + kLabelOffset, net.c_str(), n);
}

PYXString FileDBHeader::getFileLabel() const {
    if (m_bytes[kLabelOffset] == 0)
        return PYXString();
    char text[kLabelSize + 1] = {0};
    std::memcpy(text, m_bytes + kLabelOffset, kLabelSize);
    return PYXUtility::netStringToHostString(PYXString(text));
}

void FileDBHeader::setPasswordHeaderHash(const PYXASNCBuffer& password) {
    PYXBuffer hash = computePasswordHeaderHash(password);
    std::memcpy(m_bytes + kHeaderHashOffset, hash.getValue(), 16);
}

PYXBuffer FileDBHeader::getPasswordHeaderHash() const {
    return PYXBuffer(16, m_bytes + kHeaderHashOffset);
}

void FileDBHeader::setPasswordDatabaseHash(const PYXBuffer& hash) {
    if (hash.getLength() != 16)
        throw PYXDBException(__FILE_NAME__, __LINE__, PYXKRY_ERR_INVALID_ALGORITHM,
                             "Invalid digest size");
    setPasswordDatabaseHash(hash.getValue());
}

void FileDBHeader::setPasswordDatabaseHash(const unsigned char hash[16]) {
    std::memcpy(m_bytes + kDatabaseHashOffset, hash, 16);
}

PYXBuffer FileDBHeader::getPasswordDatabaseHash() const {
    return PYXBuffer(16, m_bytes + kDatabaseHashOffset);
}

PYXBuffer FileDBHeader::computePasswordHeaderHash(const PYXASNCBuffer& password) const {
    if (!m_md5)
        throw PYXDBException(__FILE_NAME__, __LINE__, PYXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "");
    m_md5->digestDataInit();
    m_md5->digestDataUpdate(view(m_bytes, kHashedSize));
    m_md5->digestDataUpdate(password);
    PYXBuffer out = m_md5->digestDataFinal();
    if (out.getLength() != 16)
        throw PYXDBException(__FILE_NAME__, __LINE__, PYXKRY_ERR_INVALID_ALGORITHM,
                             "Invalid digest size");
    return out;
}

void FileDBHeader::validate() const {
    if (m_bytes[0] != kMagic0 || m_bytes[1] != kMagic1 || m_bytes[2] != kMajorVersion)
        throw PYXDBException(__FILE_NAME__, __LINE__, PYXDB_ERR_INVALID_DB_HEADER, "");
}

void FileDBHeader::validatePassword(const PYXASNCBuffer& password) const {
    PYXBuffer hash = computePasswordHeaderHash(password);
    if (std::memcmp(hash.getValue(), m_bytes + kHeaderHashOffset, 16) != 0)
        throw PYXDBException(__FILE_NAME__, __LINE__, PYXDB_ERR_INVALID_DB_PASSWORD, "");
}

void FileDBHeader::validateDatabaseHash(const PYXBuffer& hash) const {
    if (hash.getLength() < 16 ||
        std::memcmp(hash.getValue(), m_bytes + kDatabaseHashOffset, 16) != 0)
        throw PYXDBException(__FILE_NAME__, __LINE__, PYXDB_ERR_INVALID_DB_PASSWORD, "");
}

std::uint32_t FileDBHeader::getWord(unsigned offset) const {
    const unsigned char* p = m_bytes + offset;
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

void FileDBHeader::setWord(unsigned offset, std::uint32_t value) {
    pyx_hton(m_bytes + offset, value);
}
