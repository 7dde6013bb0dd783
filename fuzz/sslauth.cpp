// Bytes as a client-certificate access expression (parsed, evaluated,
// freed) and as a client's Authorization header for the check against
// forged fake basic authentication; and the header built from the bytes as
// a subject name reads back as carrying the password.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "sslclientauth.h"
#include "sslfakeauth.h"

namespace {

void ignore(void*, const char*) {}

const char* value_of(void*, int attribute) {
    static const char* const kValues[16] = {"ST",      "CA",    nullptr, "GB",    "L",  "O",
                                            "e@x",     "Kent",  "Jane",  "Sales", "GB", nullptr,
                                            "Widgets", nullptr, "12",    nullptr};
    return attribute >= 0 && attribute < 16 ? kValues[attribute] : nullptr;
}

modsecure::AuthGroupFound group(void* context, const char* name,
                                const modsecure::auth_expr_node** tree) {
    auto* self = static_cast<const modsecure::auth_expr_node*>(context);
    if (std::strlen(name) % 3 == 0)
        return modsecure::kGroupUndefined;
    *tree = self;  // the expression itself: groups that name themselves
    return modsecure::kGroupFound;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const char* s = text.c_str();
    size_t length = std::strlen(s);

    modsecure::auth_expr_node* tree = modsecure::auth_parse(
        s, size % 2 ? modsecure::kForGroup : modsecure::kForRequire, ignore, nullptr);
    if (tree) {
        if (modsecure::auth_tree_depth(tree) > static_cast<int>(length))
            __builtin_trap();
        modsecure::AuthEvalContext c{value_of, nullptr, group, tree, ignore, nullptr};
        modsecure::auth_evaluate(tree, c);
        modsecure::auth_free(tree);
    }

    modsecure::basic_carries_password(s, "kiltmoth");

    std::string scratch(length + 1 + 8, '\0');
    std::string header(modsecure::fake_header_size(s, "kiltmoth"), '\0');
    modsecure::fake_header_write(s, "kiltmoth", &scratch[0], &header[0]);
    if (std::strlen(header.c_str()) + 1 != header.size())
        __builtin_trap();
    if (!std::strchr(s, ':') && !modsecure::basic_carries_password(header.c_str(), "kiltmoth"))
        __builtin_trap();
    return 0;
}
