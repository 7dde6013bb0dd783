// Token key references as a token hands them out: arbitrary bytes through the
// key record's decoder, then the dump of a token key with that blob.
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "pyxexception.h"
#include "pyxkrykey.h"
#include "pyxpkcs11.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16)
        return 0;
    PYXBuffer blob(static_cast<unsigned>(size), data);
    try {
        PYXPKCS11ASNKeyRecord record;
        record.setBuffer(blob);
        record.getTokenLabel();
        record.getObjectId();
        PYXPKCS11ASNKeyRecord again(record.getBuffer());
    } catch (const PYXASNException&) {
    }
    PYXKRYKey key;
    key.setType(PYXKRYKey::TYPE_PRIVATE);
    key.setFormat(PYXKRYKey::FORMAT_PKCS11);
    key.setKeyBlob(blob);
    std::ostringstream out;
    try {
        key.dump(out);
    } catch (const PYXASNException&) {
    }
    return 0;
}
