// Names, name sets, OIDs, OID sets and buffers: thin calls over the value
// classes of pyxzephnames. They take no lock and write no trace records.
#include <cstdlib>
#include <cstring>

#include "idup_frame.h"

namespace zephidup {

const char kMinorNull[] = "minor_status was NULL";
const char kInputPointerNull[] = "One of the pointer input parameters was NULL";
const char kInputValueNull[] = "One of the input parameter values was NULL";
const char kOutputPointerNull[] = "One of the pointer output parameters was NULL";

namespace {

gss_OID row(int i) {
    return ZEPHGetOID(i);
}

bool sameBytes(const gss_OID_desc& a, const gss_OID_desc& b) {
    return a.length == b.length && std::memcmp(a.elements, b.elements, a.length) == 0;
}

// Runs body on the record's chain wrapped in a set, then writes the chain's
// first member and count back.
template <class Body>
OM_uint32 onNameSet(OM_uint32* minor, pyxzeph_name_set_t record, Body body) {
    PYXZEPHInternalNameSet* wrapper = new (std::nothrow) PYXZEPHInternalNameSet(record->first);
    if (!wrapper) {
        *minor = PYXZEPH_NO_MEMORY;
        return GSS_S_FAILURE;
    }
    unsigned status = body(*wrapper);
    record->first = wrapper->GetMember(nullptr);
    record->count = wrapper->GetCount();
    delete wrapper;
    if (status != PYXZEPH_OK) {
        *minor = status;
        return GSS_S_FAILURE;
    }
    return GSS_S_COMPLETE;
}

OM_uint32 importName(OM_uint32* minor, gss_buffer_t input, gss_OID type, gss_name_t* out) {
    if (!minor)
        return GSS_S_FAILURE;
    *minor = 0;
    if (!out) {
        *minor = 11;
        return GSS_S_FAILURE;
    }
    *out = nullptr;
    PYXZEPHInternalName* name = new (std::nothrow) PYXZEPHInternalName;
    if (!name) {
        *minor = PYXZEPH_NO_MEMORY;
        return GSS_S_FAILURE;
    }
    unsigned status = name->Set(type ? type : row(ZEPH_OID_USER_NAME), input);
    if (status != PYXZEPH_OK) {
        delete name;
        *minor = status;
        return status == PYXZEPH_NULL_ARGUMENT || status == PYXZEPH_BAD_NAME_TYPE
                   ? GSS_S_BAD_NAME
                   : GSS_S_FAILURE;
    }
    *out = name;
    return GSS_S_COMPLETE;
}

OM_uint32 displayName(OM_uint32* minor, gss_name_t name, gss_buffer_t out, gss_OID* type) {
    if (!minor)
        return GSS_S_FAILURE;
    *minor = 0;
    if (!name || !out) {
        *minor = PYXZEPH_NULL_ARGUMENT;
        return GSS_S_FAILURE;
    }
    *minor = name->Display(out, type);
    return *minor == PYXZEPH_OK ? GSS_S_COMPLETE : GSS_S_FAILURE;
}

OM_uint32 compareName(OM_uint32* minor, gss_name_t a, gss_name_t b, int* equal) {
    if (!minor)
        return GSS_S_FAILURE;
    *minor = 0;
    if (!a || !b || !equal) {
        *minor = PYXZEPH_NULL_ARGUMENT;
        return GSS_S_FAILURE;
    }
    gss_OID typeA = a->GetNameType();
    gss_OID typeB = b->GetNameType();
    gss_OID anonymous = row(ZEPH_OID_ANONYMOUS_NAME);
    *equal = 0;
    if (typeA == anonymous || typeB == anonymous)
        return GSS_S_COMPLETE;
    if (typeA != typeB)
        return GSS_S_BAD_NAMETYPE;
    *equal = *a == *b ? 1 : 0;
    return GSS_S_COMPLETE;
}

// A new copy of name, or null when memory runs out.
PYXZEPHInternalName* copyOf(PYXZEPHInternalName* name) {
    PYXZEPHInternalName* copy = new (std::nothrow) PYXZEPHInternalName;
    if (!copy)
        return nullptr;
    try {
        *copy = *name;
    } catch (...) {
        delete copy;
        return nullptr;
    }
    return copy;
}

OM_uint32 canonicalizeName(OM_uint32* minor, gss_name_t name, gss_OID mech, gss_name_t* out) {
    if (!minor)
        return GSS_S_FAILURE;
    *minor = 0;
    if (!name || !mech || !out) {
        *minor = PYXZEPH_NULL_ARGUMENT;
        return GSS_S_FAILURE;
    }
    *out = nullptr;
    if (name->GetNameType() != row(ZEPH_OID_USER_NAME)) {
        *minor = PYXZEPH_BAD_NAME_TYPE;
        return GSS_S_BAD_NAMETYPE;
    }
    PYXZEPHInternalName* copy = copyOf(name);
    if (!copy) {
        *minor = PYXZEPH_NO_MEMORY;
        return GSS_S_FAILURE;
    }
    *minor = copy->CanonicalizeName(mech);
    switch (*minor) {
    case PYXZEPH_OK:
        *out = copy;
        return GSS_S_COMPLETE;
    case PYXZEPH_MECH_NOT_SUPPORTED:
        delete copy;
        return GSS_S_BAD_MECH;
    case PYXZEPH_BAD_NAME_TYPE:
        delete copy;
        return GSS_S_BAD_NAMETYPE;
    default:
        delete copy;
        return GSS_S_FAILURE;
    }
}

OM_uint32 releaseName(OM_uint32* minor, gss_name_t* name) {
    if (!minor)
        return GSS_S_FAILURE;
    *minor = 0;
    if (!name || !*name) {
        *minor = PYXZEPH_NULL_ARGUMENT;
        return GSS_S_BAD_NAME;
    }
    delete *name;
    *name = nullptr;
    return GSS_S_COMPLETE;
}

OM_uint32 notImplemented(OM_uint32* minor) {
    if (minor)
        *minor = PYXZEPH_NOT_IMPLEMENTED;
    return GSS_S_FAILURE;
}


OM_uint32 addNameSetMember(pyxzeph_name_set_t set, gss_name_t name, OM_uint32* minor,
                           int* position) {
    if (!minor)
        return GSS_S_FAILURE;
    *minor = 0;
    if (!set || !name || !position) {
        *minor = PYXZEPH_NULL_ARGUMENT;
        return GSS_S_FAILURE;
    }
    return onNameSet(minor, set, [&](PYXZEPHInternalNameSet& s) {
        int at = 0;
        unsigned status = s.AddMember(name, at);
        if (status == PYXZEPH_OK)
            *position = at;
        return status;
    });
}

OM_uint32 removeNameSetMember(pyxzeph_name_set_t set, gss_name_t name, OM_uint32* minor) {
    if (!minor)
        return GSS_S_FAILURE;
    *minor = 0;
    if (!set || !name) {
        *minor = PYXZEPH_NULL_ARGUMENT;
        return GSS_S_FAILURE;
    }
    return onNameSet(minor, set,
                     [&](PYXZEPHInternalNameSet& s) { return s.RemoveMember(name); });
}

OM_uint32 oidToStr(OM_uint32* minor, gss_OID oid, gss_buffer_t* out) {
    if (!minor)
        return GSS_S_FAILURE;
    *minor = 0;
    if (!out) {
        *minor = PYXZEPH_NULL_ARGUMENT;
        return GSS_S_FAILURE;
    }
    *out = nullptr;
    PYXZEPHInternalOID value;
    unsigned status = value.set(oid);
    char* text = nullptr;
    if (status == PYXZEPH_OK)
        status = value.get(text);
    if (status != PYXZEPH_OK) {
        *minor = status;
        return GSS_S_FAILURE;
    }
    auto* buffer = static_cast<gss_buffer_t>(std::malloc(sizeof(gss_buffer_desc)));
    if (!buffer) {
        std::free(text);
        *minor = PYXZEPH_NO_MEMORY;
        return GSS_S_FAILURE;
    }
    buffer->length = std::strlen(text);
    buffer->value = text;
    *out = buffer;
    return GSS_S_COMPLETE;
}

OM_uint32 strToOid(OM_uint32* minor, gss_buffer_t text, gss_OID* out) {
    if (!minor)
        return GSS_S_FAILURE;
    *minor = 0;
    if (!out || !text || !text->value) {
        *minor = PYXZEPH_NULL_ARGUMENT;
        return GSS_S_FAILURE;
    }
    *out = nullptr;
    // Text up to its first NUL, never past the buffer's length.
    const char* bytes = static_cast<const char*>(text->value);
    std::size_t n = strnlen(bytes, text->length);
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (!copy) {
        *minor = PYXZEPH_NO_MEMORY;
        return GSS_S_FAILURE;
    }
    std::memcpy(copy, bytes, n);
    copy[n] = '\0';
    PYXZEPHInternalOID value;
    unsigned status = value.set(copy);
    std::free(copy);
    gss_OID made = nullptr;
    if (status == PYXZEPH_OK)
        status = value.get(made);
    if (status != PYXZEPH_OK) {
        *minor = status;
        return GSS_S_FAILURE;
    }
    *out = made;
    return GSS_S_COMPLETE;
}

OM_uint32 releaseOid(OM_uint32* minor, gss_OID* oid) {
    if (!minor)
        return GSS_S_FAILURE;
    *minor = 0;
    if (!oid || !*oid) {
        *minor = PYXZEPH_NULL_ARGUMENT;
        return GSS_S_FAILURE;
    }
    if (PYXZEPHInternalOID::GetMatchingOIDFromTable(*oid) == *oid) {
        *minor = PYXZEPH_TABLE_ROW;
        return GSS_S_FAILURE;
    }
    std::free((*oid)->elements);
    std::free(*oid);
    *oid = nullptr;
    return GSS_S_COMPLETE;
}

}  // namespace

pyxzeph_name_set_t createEmptyNameSet(OM_uint32* minor) {
    if (!minor)
        return nullptr;
    *minor = 0;
    auto* set = static_cast<pyxzeph_name_set_t>(std::malloc(sizeof(pyxzeph_name_set_desc)));
    if (!set) {
        *minor = PYXZEPH_NO_MEMORY;
        return nullptr;
    }
    set->count = 0;
    set->first = nullptr;
    return set;
}

OM_uint32 duplicateName(OM_uint32* minor, gss_name_t name, gss_name_t* out) {
    if (!minor)
        return GSS_S_FAILURE;
    *minor = 0;
    if (!name || !out) {
        *minor = PYXZEPH_NULL_ARGUMENT;
        return GSS_S_FAILURE;
    }
    *out = copyOf(name);
    if (!*out) {
        *minor = PYXZEPH_NO_MEMORY;
        return GSS_S_FAILURE;
    }
    return GSS_S_COMPLETE;
}

OM_uint32 createEmptyOidSet(OM_uint32* minor, gss_OID_set* set) {
    if (!minor)
        return GSS_S_FAILURE;
    *minor = 0;
    gss_OID_set made = set ? static_cast<gss_OID_set>(std::malloc(sizeof(gss_OID_set_desc)))
                           : nullptr;
    if (!made) {
        *minor = PYXZEPH_NO_MEMORY;
        return GSS_S_FAILURE;
    }
    made->count = 0;
    made->elements = nullptr;
    *set = made;
    return GSS_S_COMPLETE;
}

OM_uint32 addOidSetMember(OM_uint32* minor, gss_OID member, gss_OID_set* set) {
    if (!minor)
        return GSS_S_FAILURE;
    *minor = 0;
    if (!set || !*set || !member || member->length == 0 || !member->elements) {
        *minor = PYXZEPH_NULL_ARGUMENT;
        return GSS_S_FAILURE;
    }
    gss_OID_set s = *set;
    for (std::size_t i = 0; i < s->count; ++i) {
        if (sameBytes(s->elements[i], *member))
            return GSS_S_COMPLETE;
    }
    auto* elements =
        static_cast<gss_OID>(std::malloc((s->count + 1) * sizeof(gss_OID_desc)));
    void* bytes = std::malloc(member->length);
    if (!elements || !bytes) {
        std::free(elements);
        std::free(bytes);
        *minor = PYXZEPH_NO_MEMORY;
        return GSS_S_FAILURE;
    }
    if (s->count != 0)
        std::memcpy(elements, s->elements, s->count * sizeof(gss_OID_desc));
    std::memcpy(bytes, member->elements, member->length);
    elements[s->count].length = member->length;
    elements[s->count].elements = bytes;
    std::free(s->elements);
    s->elements = elements;
    ++s->count;
    return GSS_S_COMPLETE;
}

OM_uint32 testOidSetMember(OM_uint32* minor, gss_OID member, gss_OID_set set, int* present) {
    if (!minor)
        return GSS_S_FAILURE;
    *minor = 0;
    if (!present || !member || !set || member->length == 0 || !member->elements) {
        *minor = PYXZEPH_NULL_ARGUMENT;
        return GSS_S_FAILURE;
    }
    *present = 0;
    for (std::size_t i = 0; i < set->count; ++i) {
        if (sameBytes(set->elements[i], *member)) {
            *present = 1;
            break;
        }
    }
    return GSS_S_COMPLETE;
}

OM_uint32 releaseOidSet(OM_uint32* minor, gss_OID_set* set) {
    if (!minor)
        return GSS_S_FAILURE;
    *minor = 0;
    if (!set || !*set) {
        *minor = PYXZEPH_NULL_ARGUMENT;
        return GSS_S_FAILURE;
    }
    for (std::size_t i = 0; i < (*set)->count; ++i)
        std::free((*set)->elements[i].elements);
    std::free((*set)->elements);
    std::free(*set);
    *set = nullptr;
    return GSS_S_COMPLETE;
}

OM_uint32 releaseBufferContent(OM_uint32* minor, gss_buffer_t buffer) {
    if (!minor)
        return GSS_S_FAILURE;
    *minor = 0;
    if (!buffer) {
        *minor = PYXZEPH_NULL_ARGUMENT;
        return GSS_S_FAILURE;
    }
    std::free(buffer->value);
    buffer->value = nullptr;
    buffer->length = 0;
    return GSS_S_COMPLETE;
}

OM_uint32 releaseBuffer(OM_uint32* minor, gss_buffer_t* buffer) {
    if (!minor)
        return GSS_S_FAILURE;
    *minor = 0;
    if (!buffer || !*buffer) {
        *minor = PYXZEPH_NULL_ARGUMENT;
        return GSS_S_FAILURE;
    }
    std::free((*buffer)->value);
    std::free(*buffer);
    *buffer = nullptr;
    return GSS_S_COMPLETE;
}

OM_uint32 releaseNameSet(OM_uint32* minor, pyxzeph_name_set_t* set) {
    if (!minor)
        return GSS_S_FAILURE;
    *minor = 0;
    if (!set || !*set) {
        *minor = PYXZEPH_NULL_ARGUMENT;
        return GSS_S_FAILURE;
    }
    PYXZEPHInternalNameSet* wrapper = new (std::nothrow) PYXZEPHInternalNameSet((*set)->first);
    if (wrapper) {
        wrapper->RemoveAllMembers();
        delete wrapper;
    } else {
        *minor = PYXZEPH_NO_MEMORY;
    }
    std::free(*set);
    *set = nullptr;
    return GSS_S_COMPLETE;
}

OM_uint32 oidSetOfRow(OM_uint32* minor, int index, gss_OID_set* out) {
    gss_OID_set set = nullptr;
    OM_uint32 major = createEmptyOidSet(minor, &set);
    if (major != GSS_S_COMPLETE)
        return major;
    major = addOidSetMember(minor, row(index), &set);
    if (major != GSS_S_COMPLETE) {
        OM_uint32 ignored = 0;
        releaseOidSet(&ignored, &set);
        return major;
    }
    *out = set;
    return GSS_S_COMPLETE;
}

}  // namespace zephidup

using namespace zephidup;

extern "C" {

OM_uint32 gss_import_name(OM_uint32* minor, gss_buffer_t input, gss_OID type, gss_name_t* out) {
    return guarded(minor, [&] { return importName(minor, input, type, out); });
}

OM_uint32 gss_display_name(OM_uint32* minor, gss_name_t name, gss_buffer_t out, gss_OID* type) {
    return guarded(minor, [&] { return displayName(minor, name, out, type); });
}

OM_uint32 gss_compare_name(OM_uint32* minor, gss_name_t a, gss_name_t b, int* equal) {
    return guarded(minor, [&] { return compareName(minor, a, b, equal); });
}

OM_uint32 gss_duplicate_name(OM_uint32* minor, gss_name_t name, gss_name_t* out) {
    return guarded(minor, [&] { return duplicateName(minor, name, out); });
}

OM_uint32 gss_canonicalize_name(OM_uint32* minor, gss_name_t name, gss_OID mech,
                                gss_name_t* out) {
    return guarded(minor, [&] { return canonicalizeName(minor, name, mech, out); });
}

OM_uint32 gss_release_name(OM_uint32* minor, gss_name_t* name) {
    return guarded(minor, [&] { return releaseName(minor, name); });
}

OM_uint32 idup_release_name(OM_uint32* minor, gss_name_t* name) {
    return guarded(minor, [&] {
        OM_uint32 major = releaseName(minor, name);
        return major == GSS_S_BAD_NAME ? GSS_S_FAILURE : major;
    });
}

OM_uint32 gss_export_name(OM_uint32* minor) {
    return notImplemented(minor);
}

OM_uint32 idup_release_name_content(OM_uint32* minor) {
    return notImplemented(minor);
}

pyxzeph_name_set_t idup_create_empty_name_set(OM_uint32* minor) {
    return guardedRecord<pyxzeph_name_set_desc>(minor, [&] { return createEmptyNameSet(minor); });
}

OM_uint32 idup_add_name_set_member(pyxzeph_name_set_t set, gss_name_t name, OM_uint32* minor,
                                   int* position) {
    return guarded(minor, [&] { return addNameSetMember(set, name, minor, position); });
}

OM_uint32 idup_remove_name_set_member(pyxzeph_name_set_t set, gss_name_t name,
                                      OM_uint32* minor) {
    return guarded(minor, [&] { return removeNameSetMember(set, name, minor); });
}

OM_uint32 idup_release_name_set(OM_uint32* minor, pyxzeph_name_set_t* set) {
    return guarded(minor, [&] { return releaseNameSet(minor, set); });
}

OM_uint32 gss_create_empty_oid_set(OM_uint32* minor, gss_OID_set* set) {
    return guarded(minor, [&] { return createEmptyOidSet(minor, set); });
}

OM_uint32 gss_release_oid_set(OM_uint32* minor, gss_OID_set* set) {
    return guarded(minor, [&] { return releaseOidSet(minor, set); });
}

OM_uint32 gss_add_oid_set_member(OM_uint32* minor, gss_OID member, gss_OID_set* set) {
    return guarded(minor, [&] { return addOidSetMember(minor, member, set); });
}

OM_uint32 gss_test_oid_set_member(OM_uint32* minor, gss_OID member, gss_OID_set set,
                                  int* present) {
    return guarded(minor, [&] { return testOidSetMember(minor, member, set, present); });
}

OM_uint32 gss_release_oid(OM_uint32* minor, gss_OID* oid) {
    return guarded(minor, [&] { return releaseOid(minor, oid); });
}

OM_uint32 gss_oid_to_str(OM_uint32* minor, gss_OID oid, gss_buffer_t* text) {
    return guarded(minor, [&] { return oidToStr(minor, oid, text); });
}

OM_uint32 gss_str_to_oid(OM_uint32* minor, gss_buffer_t text, gss_OID* oid) {
    return guarded(minor, [&] { return strToOid(minor, text, oid); });
}

OM_uint32 gss_release_buffer(OM_uint32* minor, gss_buffer_t buffer) {
    return guarded(minor, [&] { return releaseBufferContent(minor, buffer); });
}

OM_uint32 idup_release_buffer_content(OM_uint32* minor, gss_buffer_t buffer) {
    return guarded(minor, [&] { return releaseBufferContent(minor, buffer); });
}

OM_uint32 idup_release_buffer(OM_uint32* minor, gss_buffer_t* buffer) {
    return guarded(minor, [&] { return releaseBuffer(minor, buffer); });
}

}  // extern "C"
