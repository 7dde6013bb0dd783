#include "filedbbuffer.h"

#include <cstring>

#include "filedbbinaryfile.h"
#include "pyxexception.h"

namespace {

[[noreturn]] void outOfBounds(int line) {
    throw PYXDBException(__FILE_NAME__, line, PYX_ERR_INVALID_ARGUMENT, "");
}

}  // namespace

FileDBBuffer::FileDBBuffer(std::uint32_t length)
    : PYXASNBuffer(length), m_length(length), m_highWater(0), m_position(0) {
    if (length != 0)
        std::memset(m_block, 0, length);
    set_length(length);
}

FileDBBuffer::~FileDBBuffer() {}

void FileDBBuffer::reset() {
    if (m_length != 0)
        std::memset(m_block, 0, m_length);
    m_highWater = 0;
    m_position = 0;
}

void FileDBBuffer::setPosition(std::uint32_t position) {
    if (position >= m_length || position > m_highWater)
        outOfBounds(__LINE__);
    m_position = position;
}

std::uint32_t FileDBBuffer::getPosition() const {
    return m_position;
}

std::uint32_t FileDBBuffer::getLength() const {
    return m_length;
}

std::uint32_t FileDBBuffer::getHighWaterMark() const {
    return m_highWater;
}

void FileDBBuffer::read(FileDBBinaryFile& file, std::uint32_t n) {
    if (n == 0)
        return;
    if (n > m_length - m_position)
        outOfBounds(__LINE__);
    file.read(m_block + m_position, n);
    m_position += n;
    if (m_position > m_highWater)
        m_highWater = m_position;
}

void FileDBBuffer::load(FileDBBinaryFile& file, long offset) {
    m_highWater = 0;
    m_position = 0;
    if (m_length == 0)
        return;
    try {
        file.readAt(offset, m_block, m_length);
    } catch (...) {
        // As a reset would have left it.
        std::memset(m_block, 0, m_length);
        throw;
    }
    m_position = m_length;
    m_highWater = m_length;
}

void FileDBBuffer::get(unsigned char* bytes, std::uint32_t n) {
    if (n > m_highWater - m_position)
        outOfBounds(__LINE__);
    if (n != 0)
        std::memcpy(bytes, m_block + m_position, n);
    m_position += n;
}

void FileDBBuffer::get(std::uint32_t& value) {
    unsigned char b[4];
    get(b, 4);
    value = static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
            static_cast<std::uint32_t>(b[2]) << 8 | b[3];
}

void FileDBBuffer::get(PYXBuffer& value) {
    PYXASNCBuffer view;
    get(view);
    value = PYXBuffer(view.remaining, view.current);
}

// Length and bytes are checked together, so a failure leaves the cursor.
void FileDBBuffer::get(PYXASNCBuffer& view) {
    std::uint32_t start = m_position;
    std::uint32_t n = 0;
    get(n);
    if (n > m_highWater - m_position) {
        m_position = start;
        outOfBounds(__LINE__);
    }
    view = PYXASNCBuffer(m_block + m_position, n);
    m_position += n;
}

void FileDBBuffer::put(const unsigned char* bytes, std::uint32_t n) {
    if (n > m_length - m_position)
        outOfBounds(__LINE__);
    if (n != 0)
        std::memcpy(m_block + m_position, bytes, n);
    m_position += n;
    if (m_position > m_highWater)
        m_highWater = m_position;
}

void FileDBBuffer::put(std::uint32_t value) {
    unsigned char b[4] = {
        static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
        static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    put(b, 4);
}

void FileDBBuffer::put(const PYXBuffer& value) {
    std::uint32_t n = value.getLength();
    if (n > m_length - m_position || 4 > m_length - m_position - n)
        outOfBounds(__LINE__);
    put(n);
    put(value.getValue(), n);
}

const unsigned char* FileDBBuffer::data() const {
    return m_block;
}
