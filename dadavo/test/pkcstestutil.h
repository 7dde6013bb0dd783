// Helpers shared by the tests of the PKCS structures and key records.
#ifndef PKCSTESTUTIL_H
#define PKCSTESTUTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "asnprimitive.h"
#include "asntestutil.h"
#include "pyxexception.h"
#include "testsupport.h"

namespace pkcstest {

inline int set_oid(PYXASNObjectID& o, std::initializer_list<std::uint32_t> arcs) {
    std::vector<std::uint32_t> v(arcs);
    return o.set_value(v.data(), static_cast<unsigned int>(v.size()));
}

inline bool oid_is(const PYXASNObjectID& o, std::initializer_list<std::uint32_t> arcs) {
    std::vector<std::uint32_t> v(arcs);
    return o.is_equal(v.data(), static_cast<unsigned int>(v.size()));
}

// The code of the PYXASNException that f throws, or 0 when it throws none.
template <class F>
int asn_error(F f) {
    try {
        f();
    } catch (const PYXASNException& e) {
        return e.getError();
    }
    return 0;
}

// Reads the whole input into o; -1 when bytes are left after the element.
inline int read_all(PYXASNObject& o, std::string in) {
    PYXASNCBuffer v = asntest::view(in);
    int r = o.read(v);
    if (r == 0 && v.remaining != 0)
        return -1;
    return r;
}

// Runs an openssl command in dir; fails the test when it fails.
inline std::string openssl(const pyxtest::TempDir& dir, const std::string& args) {
    std::string output;
    int status = pyxtest::run("cd '" + dir.path() + "' && openssl " + args + " 2>&1", &output);
    EXPECT_EQ(status, 0) << "openssl " << args << "\n" << output;
    return output;
}

inline std::string octets(const PYXASNOctetString& s) {
    unsigned char* p = nullptr;
    std::uint32_t n = 0;
    if (s.get_value(p, n) != 0)
        return std::string();
    return std::string(reinterpret_cast<const char*>(p), n);
}

inline std::int32_t int_value(const PYXASNInteger& i) {
    std::int32_t v = -1;
    EXPECT_EQ(0, i.get_value(v));
    return v;
}

// An element: identifier byte, DER length, contents.
inline std::string tlv(unsigned char tag, const std::string& contents) {
    std::string out(1, static_cast<char>(tag));
    std::size_t n = contents.size();
    if (n < 0x80) {
        out += static_cast<char>(n);
    } else {
        std::string len;
        for (; n != 0; n >>= 8) len.insert(len.begin(), static_cast<char>(n & 0xFF));
        out += static_cast<char>(0x80 | len.size());
        out += len;
    }
    return out + contents;
}

// The INTEGER of an unsigned 32-bit number, as a record ID is stored.
inline int set_unsigned(PYXASNInteger& i, std::uint32_t v) {
    unsigned char b[5] = {0, static_cast<unsigned char>(v >> 24),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v)};
    unsigned int skip = 0;
    while (skip < 4 && b[skip] == 0 && (b[skip + 1] & 0x80) == 0) ++skip;
    return i.set_value(b + skip, 5 - skip);
}

inline std::uint32_t get_unsigned(const PYXASNInteger& i) {
    unsigned char* p = nullptr;
    std::uint32_t n = 0;
    EXPECT_EQ(0, i.get_value(p, n));
    std::uint32_t v = 0;
    for (std::uint32_t k = 0; k < n; ++k) v = (v << 8) | p[k];
    return v;
}

// A fixture from the test data directory.
inline std::string data_file(const std::string& name) {
    return pyxtest::read_file(pyxtest::source_dir() + "/test/data/" + name);
}

}  // namespace pkcstest

#endif
