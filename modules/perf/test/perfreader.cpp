#include "perfreader.h"

#include <cstring>

namespace perftest {

namespace {

class Cursor {
public:
    Cursor(const std::vector<unsigned char>& b, std::size_t at) : b_(&b), at_(at) {}
    bool u32(std::uint32_t* v) { return take(v, 4); }
    bool i32(std::int32_t* v) { return take(v, 4); }
    bool i64(std::int64_t* v) { return take(v, 8); }
    std::size_t at() const { return at_; }

private:
    bool take(void* v, std::size_t n) {
        if (at_ > b_->size() || n > b_->size() - at_)
            return false;
        std::memcpy(v, b_->data() + at_, n);
        at_ += n;
        return true;
    }
    const std::vector<unsigned char>* b_;
    std::size_t at_;
};

bool fail(std::string* why, const std::string& text) {
    *why = text;
    return false;
}

}  // namespace

std::u16string utf16(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

bool read_block(const std::vector<unsigned char>& bytes, Block* out, std::string* why) {
    Cursor c(bytes, 0);
    Block& b = *out;
    if (!c.u32(&b.totalLength) || !c.u32(&b.definitionLength) || !c.u32(&b.headerLength) ||
        !c.u32(&b.nameIndex) || !c.u32(&b.namePointer) || !c.u32(&b.helpIndex) ||
        !c.u32(&b.helpPointer) || !c.u32(&b.detail) || !c.u32(&b.numCounters) ||
        !c.i32(&b.defaultCounter) || !c.i32(&b.numInstances) || !c.u32(&b.codePage) ||
        !c.i64(&b.perfTime) || !c.i64(&b.perfFreq))
        return fail(why, "short object header");
    if (c.at() != 64)
        return fail(why, "object header is not 64 bytes");
    if (b.numCounters != 11 || b.numInstances < 0)
        return fail(why, "not 11 counters or no instances");
    for (int i = 0; i < 11; ++i) {
        Definition d;
        if (!c.u32(&d.byteLength) || !c.u32(&d.nameIndex) || !c.u32(&d.namePointer) ||
            !c.u32(&d.helpIndex) || !c.u32(&d.helpPointer) || !c.i32(&d.scale) ||
            !c.u32(&d.detail) || !c.u32(&d.type) || !c.u32(&d.size) || !c.u32(&d.offset))
            return fail(why, "short counter definition " + std::to_string(i + 1));
        b.definitions.push_back(d);
    }
    if (c.at() != 504)
        return fail(why, "definitions do not end at 504");
    for (std::int32_t k = 0; k < b.numInstances; ++k) {
        InstanceData in;
        std::size_t start = c.at();
        if (!c.u32(&in.byteLength) || !c.u32(&in.parentObject) || !c.u32(&in.parentInstance) ||
            !c.i32(&in.uniqueId) || !c.u32(&in.nameOffset) || !c.u32(&in.nameLength))
            return fail(why, "short instance definition " + std::to_string(k));
        if (start + 24 + 512 + 48 > bytes.size())
            return fail(why, "short instance " + std::to_string(k));
        in.nameArea.assign(bytes.begin() + start + 24, bytes.begin() + start + 24 + 512);
        for (std::size_t u = 0; u + 1 < 512; u += 2) {
            char16_t unit = static_cast<char16_t>(in.nameArea[u] | (in.nameArea[u + 1] << 8));
            if (unit == 0)
                break;
            in.name += unit;
        }
        Cursor block(bytes, start + 24 + 512);
        block.u32(&in.blockLength);
        for (std::uint32_t& v : in.counters)
            block.u32(&v);
        b.instances.push_back(in);
        c = Cursor(bytes, start + 584);
    }
    if (c.at() != bytes.size())
        return fail(why, "the block has " + std::to_string(bytes.size()) + " bytes, the object " +
                             std::to_string(c.at()));
    return true;
}

}  // namespace perftest
