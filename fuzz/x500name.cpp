// Names from outside: the first byte picks DER decoding or one of the text
// forms and syntaxes, the rest is the input. Whatever parses must print,
// survive a DER round trip and compare equal to its copy.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "asnx500name.h"
#include "pyxasnutility.h"
#include "pyxexception.h"

namespace {

void check_round_trip(const PYXASNx500Name& name) {
    PYXASNBuffer der;
    if (name.write(der) != 0)
        return;  // a parsed dotted type may have too few arcs to be written
    PYXASNx500Name copy;
    PYXASNCBuffer in(der);
    if (copy.read(in) != 0 || in.remaining != 0)
        std::abort();
    if (PYXASNx500Name::compare(name, copy) != 0 || PYXASNx500Name::compare(copy, name) != 0)
        std::abort();

    PYXASNBuffer text;
    text.append("x");
    for (int form = 0; form < 4; ++form) {
        std::uint32_t before = text.remaining;
        int r = form == 0   ? copy.get_value_IA5(text)
                : form == 1 ? copy.get_value_BMP(text)
                : form == 2 ? copy.get_value_Univ(text)
                            : copy.get_value_UTF8(text);
        if (r != 0 && text.remaining != before)
            std::abort();
    }
    try {
        PYXASNUtility::getRFC2253String(copy, false);
    } catch (const PYXException&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 0x4000)
        return 0;
    PYXASNBuffer input;
    input.append(data + 1, static_cast<std::uint32_t>(size - 1));
    PYXASNCBuffer view(input);
    PYXASNx500Name name;
    unsigned selector = data[0];
    if (selector & 0x10)
        name.set_syntax_1779();
    int r;
    switch (selector & 0x7) {
        case 0:
            r = name.read(view);
            break;
        case 1:
            r = name.set_value_BMP(view);
            break;
        case 2:
            r = name.set_value_Univ(view);
            break;
        case 3:
            r = name.set_value_UTF8(view);
            break;
        default:
            r = name.set_value_IA5(view);
            break;
    }
    if (r == 0)
        check_round_trip(name);
    else if ((selector & 0x7) != 0 && name.get_child_count() != 0)
        std::abort();  // a failed parse leaves the name empty
    return 0;
}
