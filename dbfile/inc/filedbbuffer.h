// The cursor over one record slot: big-endian 32-bit integers and byte
// strings with a 32-bit length. Every bound broken answers 571002 and moves
// nothing. The whole slot is the view, so it can be digested as it stands.
#ifndef FILEDBBUFFER_H
#define FILEDBBUFFER_H

#include <cstdint>

#include "asnbuffer.h"
#include "pyxbuffer.h"

class FileDBBinaryFile;

class FileDBBuffer : public PYXASNBuffer {
public:
    explicit FileDBBuffer(std::uint32_t length);
    ~FileDBBuffer() override;

    void reset() override;
    void setPosition(std::uint32_t position);
    std::uint32_t getPosition() const;
    std::uint32_t getLength() const;
    std::uint32_t getHighWaterMark() const;

    void read(FileDBBinaryFile& file, std::uint32_t n);
    // The whole slot from offset: as reset and read of all of it, without
    // clearing first what the read overwrites.
    void load(FileDBBinaryFile& file, long offset);
    void get(unsigned char* bytes, std::uint32_t n);
    void get(std::uint32_t& value);
    void get(PYXBuffer& value);
    // As get of a byte string, as a view into the slot instead of a copy.
    void get(PYXASNCBuffer& view);
    void put(const unsigned char* bytes, std::uint32_t n);
    void put(std::uint32_t value);
    void put(const PYXBuffer& value);

    const unsigned char* data() const;

private:
    std::uint32_t m_length;
    std::uint32_t m_highWater;
    std::uint32_t m_position;
};

#endif
