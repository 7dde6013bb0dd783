#include "regtext.h"

#include <cstring>
#include <vector>

namespace installtools {

namespace reg = pyxplat::reg;

bool read_text(reg::Key key, const char* name, std::string* text) {
    std::vector<char> buffer(kValueBufferBytes);
    std::uint32_t type = 0, size = kValueBufferBytes;
    if (!key || reg::query_value(key, name, &type, buffer.data(), &size) != 0 || size == 0)
        return false;
    text->assign(buffer.data(), strnlen(buffer.data(), size));
    return true;
}

bool read_machine_text(const char* subkey, const char* name, std::string* text) {
    reg::Key key = nullptr;
    if (reg::open_key(reg::local_machine(), subkey, &key) != 0)
        return false;
    bool present = read_text(key, name, text);
    reg::close_key(key);
    return present;
}

}  // namespace installtools
