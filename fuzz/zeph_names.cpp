// GSS names and OIDs from outside: the same bytes as a name text, as an OID
// text and as OID contents octets. Nothing may crash or leak, and every OID
// accepted must come back the same through its text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pyxzephidup.h"
#include "pyxzephnames.h"

namespace {

void as_name_text(const std::uint8_t* data, std::size_t size) {
    OM_uint32 minor = 0;
    gss_buffer_desc in = {size, const_cast<std::uint8_t*>(data)};
    gss_name_t handle = nullptr;
    if (gss_import_name(&minor, &in, nullptr, &handle) != GSS_S_COMPLETE)
        return;
    PYXZEPHInternalName* name = handle;
    std::uint32_t cursor = PYXZEPH_CURSOR_START;
    for (std::size_t guard = 0; guard <= size + 1; ++guard) {
        gss_buffer_desc label = {0, nullptr};
        if (name->Read(&label, cursor) != 0)
            break;
        std::free(label.value);
    }
    if (cursor != PYXZEPH_CURSOR_END)
        std::abort();
    PYXZEPHInternalName* chain = name->CopyExpandedName();
    while (chain) {
        PYXZEPHInternalName* next = chain->GetNextMember();
        delete chain;
        chain = next;
    }
    gss_buffer_desc shown = {0, nullptr};
    if (gss_display_name(&minor, handle, &shown, nullptr) != GSS_S_COMPLETE ||
        shown.length != size || std::memcmp(shown.value, data, size) != 0)
        std::abort();
    gss_release_buffer(&minor, &shown);
    gss_name_t bound = nullptr;
    if (gss_canonicalize_name(&minor, handle, ZEPHGetOID(ZEPH_OID_PKCS7), &bound) ==
        GSS_S_COMPLETE) {
        gss_buffer_desc token = {0, nullptr};
        if (bound->Export(&token) != 0)
            std::abort();
        std::free(token.value);
        gss_release_name(&minor, &bound);
    }
    pyxzeph_name_set_t set = idup_create_empty_name_set(&minor);
    int first = 0, second = 0;
    idup_add_name_set_member(set, handle, &minor, &first);
    idup_add_name_set_member(set, handle, &minor, &second);
    if (set->count != 1 || first != 1 || second != 1)
        std::abort();
    idup_release_name_set(&minor, &set);
    gss_release_name(&minor, &handle);
}

void as_oid_text(const std::uint8_t* data, std::size_t size) {
    OM_uint32 minor = 0;
    gss_buffer_desc in = {size, const_cast<std::uint8_t*>(data)};
    gss_OID oid = nullptr;
    if (gss_str_to_oid(&minor, &in, &oid) != GSS_S_COMPLETE)
        return;
    gss_buffer_t text = nullptr;
    if (gss_oid_to_str(&minor, oid, &text) != GSS_S_COMPLETE)
        std::abort();
    gss_OID again = nullptr;
    if (gss_str_to_oid(&minor, text, &again) != GSS_S_COMPLETE || again->length != oid->length ||
        std::memcmp(again->elements, oid->elements, oid->length) != 0)
        std::abort();
    gss_release_oid(&minor, &again);
    idup_release_buffer(&minor, &text);
    gss_release_oid(&minor, &oid);
}

void as_oid_contents(const std::uint8_t* data, std::size_t size) {
    gss_OID_desc in = {static_cast<OM_uint32>(size), const_cast<std::uint8_t*>(data)};
    PYXZEPHInternalOID value;
    if (value.set(&in) != 0)
        return;
    char* text = nullptr;
    if (value.get(text) != 0)
        std::abort();
    std::free(text);
    gss_OID out = nullptr;
    if (value.get(out) == 0) {
        std::free(out->elements);
        std::free(out);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096)
        return 0;
    as_name_text(data, size);
    as_oid_text(data, size);
    as_oid_contents(data, size);
    return 0;
}
