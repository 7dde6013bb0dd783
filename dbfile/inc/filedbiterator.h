// The record iterator of the file store: the next slot to examine and the
// table (storage class name) that made it.
#ifndef FILEDBITERATOR_H
#define FILEDBITERATOR_H

#include <cstdint>

#include "pyxconststring.h"
#include "pyxdbmanager.h"

class FileDBIterator : public PYXDBIterator {
public:
    explicit FileDBIterator(const PYXConstString& tag, std::uint32_t index = 0);
    ~FileDBIterator() override;

    // True for "FileDBIterator" only.
    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

    std::uint32_t getIndex() const;
    void setIndex(std::uint32_t index);
    void advance();
    const PYXConstString& getTag() const;
    // 80 + recordLength * index while the index is below recordsAllocated,
    // else 0.
    std::uint32_t getFilePosition(std::uint32_t recordLength, std::uint32_t recordsAllocated) const;

private:
    std::uint32_t m_index;
    PYXConstString m_tag;
};

#endif
