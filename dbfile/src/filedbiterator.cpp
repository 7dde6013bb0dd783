#include "filedbiterator.h"

#include "pyxtrace.h"

FileDBIterator::FileDBIterator(const PYXConstString& tag, std::uint32_t index)
    : m_index(index), m_tag(tag) {}

FileDBIterator::~FileDBIterator() {}

bool FileDBIterator::isKindOf(const PYXString& name) const {
    return name == getClassName();
}

PYXString FileDBIterator::getInstanceName() const {
    return getClassName();
}

PYXString FileDBIterator::getClassName() {
    return "FileDBIterator";
}

std::uint32_t FileDBIterator::getIndex() const {
    return m_index;
}

void FileDBIterator::setIndex(std::uint32_t index) {
    m_index = index;
}

void FileDBIterator::advance() {
    ++m_index;
}

const PYXConstString& FileDBIterator::getTag() const {
    return m_tag;
}

std::uint32_t FileDBIterator::getFilePosition(std::uint32_t recordLength,
                                              std::uint32_t recordsAllocated) const {
    if (m_index >= recordsAllocated)
        return 0;
    return recordLength * m_index + 80;
}
