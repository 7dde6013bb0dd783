#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "asnbuffer.h"
#include "asnprimitive.h"
#include "pyxzephnames.h"

namespace {

// The triple-DES algorithm handed out for the default QOP: equal to the
// table's row by value, but a row of its own.
unsigned char kDesEde3Cbc[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x03, 0x07};
gss_OID_desc s_desEde3Cbc = {sizeof kDesEde3Cbc, kDesEde3Cbc};

// Arcs are unsigned 32-bit values.
bool parseArc(const char* p, std::size_t n, std::uint32_t& arc) {
    if (n == 0)
        return false;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        v = v * 10 + static_cast<unsigned>(p[i] - '0');
        if (v > 0xFFFFFFFFu)
            return false;
    }
    if (v == 0)
        return false;
    arc = static_cast<std::uint32_t>(v);
    return true;
}

}  // namespace

PYXZEPHInternalOID::PYXZEPHInternalOID() : m_count(0), m_arcs(nullptr) {}

PYXZEPHInternalOID::~PYXZEPHInternalOID() {
    std::free(m_arcs);
}

void PYXZEPHInternalOID::empty() {
    std::free(m_arcs);
    m_arcs = nullptr;
    m_count = 0;
}

unsigned PYXZEPHInternalOID::assign(const std::uint32_t* arcs, unsigned count) {
    std::uint32_t* copy = nullptr;
    if (count != 0) {
        copy = static_cast<std::uint32_t*>(std::malloc(count * sizeof(std::uint32_t)));
        if (!copy)
            return PYXZEPH_NO_MEMORY;
        std::memcpy(copy, arcs, count * sizeof(std::uint32_t));
    }
    std::free(m_arcs);
    m_arcs = copy;
    m_count = count;
    return PYXZEPH_OK;
}

PYXZEPHInternalOID& PYXZEPHInternalOID::operator=(const PYXZEPHInternalOID& other) {
    if (&other != this && assign(other.m_arcs, other.m_count) != PYXZEPH_OK)
        throw PYXBadAlloc();
    return *this;
}

unsigned PYXZEPHInternalOID::set(const char* text) {
    empty();
    if (!text)
        return PYXZEPH_NULL_ARGUMENT;
    std::size_t n = std::strlen(text);
    char separator = '.';
    if (n != 0 && text[0] == '{') {
        if (n < 2 || text[n - 1] != '}')
            return PYXZEPH_BAD_OID;
        ++text;
        n -= 2;
        separator = ' ';
    }
    // At most one arc per separator and one more.
    std::size_t most = 1;
    for (std::size_t i = 0; i < n; ++i)
        most += text[i] == separator;
    if (most > 0xFFFFFFFFu / sizeof(std::uint32_t))
        return PYXZEPH_NO_MEMORY;
    std::uint32_t* arcs = static_cast<std::uint32_t*>(std::malloc(most * sizeof(std::uint32_t)));
    if (!arcs)
        return PYXZEPH_NO_MEMORY;
    unsigned count = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= n; ++i) {
        if (i < n && text[i] != separator)
            continue;
        if (!parseArc(text + start, i - start, arcs[count])) {
            std::free(arcs);
            return PYXZEPH_BAD_OID;
        }
        ++count;
        start = i + 1;
    }
    m_arcs = arcs;
    m_count = count;
    return PYXZEPH_OK;
}

unsigned PYXZEPHInternalOID::get(char*& text) const {
    std::string s = "{";
    char arc[16];
    for (unsigned i = 0; i < m_count; ++i) {
        std::snprintf(arc, sizeof arc, "%lu ", static_cast<unsigned long>(m_arcs[i]));
        s += arc;
    }
    if (s.size() > 1)
        s.back() = '}';
    else
        s = "}";
    text = static_cast<char*>(std::malloc(s.size() + 1));
    if (!text)
        return PYXZEPH_NO_MEMORY;
    std::memcpy(text, s.c_str(), s.size() + 1);
    return PYXZEPH_OK;
}

unsigned PYXZEPHInternalOID::set(const PYXASNObjectID* oid) {
    if (!oid)
        return PYXZEPH_NULL_ARGUMENT;
    std::uint32_t* arcs = nullptr;
    unsigned int n = 0;
    if (oid->get_value(arcs, n) != 0) {
        empty();
        return PYXZEPH_OK;
    }
    return assign(arcs, n);
}

unsigned PYXZEPHInternalOID::get(PYXASNObjectID*& oid) const {
    oid = nullptr;
    PYXASNObjectID* made = new (std::nothrow) PYXASNObjectID;
    if (!made)
        return PYXZEPH_NO_MEMORY;
    try {
        made->set_value(m_arcs, m_count);
    } catch (...) {
        delete made;
        return PYXZEPH_NO_MEMORY;
    }
    oid = made;
    return PYXZEPH_OK;
}

unsigned PYXZEPHInternalOID::writeTo(PYXASNObjectID& oid) const {
    oid.set_value(m_arcs, m_count);
    return PYXZEPH_OK;
}

unsigned PYXZEPHInternalOID::set(gss_OID oid) {
    empty();
    if (!oid)
        return PYXZEPH_NULL_ARGUMENT;
    if (!oid->elements || oid->length == 0)
        return PYXZEPH_BAD_OID;
    try {
        PYXASNObjectID decoded;
        if (decoded.set_value(static_cast<const unsigned char*>(oid->elements), oid->length) != 0)
            return PYXZEPH_BAD_OID;
        return set(&decoded);
    } catch (...) {
        return PYXZEPH_NO_MEMORY;
    }
}

unsigned PYXZEPHInternalOID::get(gss_OID& oid) const {
    oid = nullptr;
    try {
        PYXASNObjectID value;
        value.set_value(m_arcs, m_count);
        PYXASNBuffer octets;
        // Arcs that have no encoding (too few, a first arc above 2, ...).
        if (value.get_value(octets) != 0)
            return PYXZEPH_BAD_OID;
        gss_OID made = static_cast<gss_OID>(std::malloc(sizeof(gss_OID_desc)));
        if (!made)
            return PYXZEPH_NO_MEMORY;
        unsigned char* bytes = static_cast<unsigned char*>(std::malloc(octets.remaining + 1));
        if (!bytes) {
            std::free(made);
            return PYXZEPH_NO_MEMORY;
        }
        std::memcpy(bytes, octets.current, octets.remaining);
        bytes[octets.remaining] = 0;
        made->length = octets.remaining;
        made->elements = bytes;
        oid = made;
        return PYXZEPH_OK;
    } catch (...) {
        return PYXZEPH_NO_MEMORY;
    }
}

bool PYXZEPHInternalOID::sameArcs(const PYXZEPHInternalOID& other) const {
    return m_count == other.m_count &&
           (m_count == 0 || std::memcmp(m_arcs, other.m_arcs, m_count * sizeof(std::uint32_t)) == 0);
}

bool PYXZEPHInternalOID::isEqual(const char* text) const {
    PYXZEPHInternalOID other;
    return other.set(text) == PYXZEPH_OK && sameArcs(other);
}

bool PYXZEPHInternalOID::isEqual(const PYXASNObjectID* oid) const {
    PYXZEPHInternalOID other;
    return other.set(oid) == PYXZEPH_OK && sameArcs(other);
}

bool PYXZEPHInternalOID::isEqual(gss_OID oid) const {
    PYXZEPHInternalOID other;
    return other.set(oid) == PYXZEPH_OK && sameArcs(other);
}

bool PYXZEPHInternalOID::isEqual(const PYXZEPHInternalOID* oid) const {
    return oid && sameArcs(*oid);
}

bool PYXZEPHInternalOID::OIDChecker(gss_OID a, gss_OID b) {
    if (!a || !b)
        return false;
    if (a == b)
        return true;
    return a->length == b->length && a->elements && b->elements &&
           std::memcmp(a->elements, b->elements, a->length) == 0;
}

gss_OID PYXZEPHInternalOID::GetMatchingOIDFromTable(gss_OID oid) {
    for (int i = 0; oid && i < ZEPH_OID_COUNT; ++i) {
        if (ZEPHGetOID(i) == oid)
            return oid;
    }
    return nullptr;
}

unsigned PYXZEPHInternalOID::ConvertFromTSToOID(unsigned qop, gss_OID* algorithm,
                                                unsigned* keyBits) {
    if (!algorithm || !keyBits)
        return PYXZEPH_NULL_ARGUMENT;
    *algorithm = nullptr;
    *keyBits = 0;
    switch (qop) {
    case 0:
    case 0x100:
        *algorithm = &s_desEde3Cbc;
        *keyBits = 64;
        return PYXZEPH_OK;
    case 0x200:
        *algorithm = ZEPHGetOID(ZEPH_OID_DES_CBC);
        *keyBits = 64;
        return PYXZEPH_OK;
    case 0x300:
        *algorithm = ZEPHGetOID(ZEPH_OID_RC2_CBC);
        *keyBits = 40;
        return PYXZEPH_OK;
    default:
        return PYXZEPH_BAD_QOP;
    }
}

unsigned PYXZEPHInternalOID::ConvertFromOIDToTS(gss_OID algorithm, unsigned* qop) {
    if (!qop)
        return PYXZEPH_NULL_ARGUMENT;
    *qop = 0x1F00;
    if (OIDChecker(algorithm, ZEPHGetOID(ZEPH_OID_DES_EDE3_CBC)))
        *qop = 0x100;
    else if (OIDChecker(algorithm, ZEPHGetOID(ZEPH_OID_DES_CBC)))
        *qop = 0x200;
    else if (OIDChecker(algorithm, ZEPHGetOID(ZEPH_OID_RC2_CBC)))
        *qop = 0x300;
    else
        return PYXZEPH_BAD_QOP;
    return PYXZEPH_OK;
}
