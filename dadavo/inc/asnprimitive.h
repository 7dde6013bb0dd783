// The leaf types of the ASN.1 object model: INTEGER, ENUMERATED, BIT STRING,
// named bits, BOOLEAN, OCTET STRING, NULL, the empty placeholder and OBJECT
// IDENTIFIER. The drivers of asnbase do the identifier and length work; each
// type here reads and writes its contents octets and offers typed accessors.
#ifndef ASNPRIMITIVE_H
#define ASNPRIMITIVE_H

#include <cstdint>

#include "asnbase.h"

// The value bytes of a leaf: a block, its written length and its capacity,
// with no view of its own, because every leaf of a decoded document carries
// one. Short values (serial numbers, times, most names) live in the object
// itself; longer ones in a block that grows geometrically. A sensitive one
// wipes its bytes when it clears, grows or goes, as PYXASNBuffer does.
class PYX_EXPORT PYXASNValueBytes {
public:
    static const std::uint32_t kInline = 16;

    explicit PYXASNValueBytes(PYXASNSecurityType t = PYXASN_ORDINARY)
        : remaining(0), m_capacity(kInline), m_sensitive(t == PYXASN_SENSITIVE) {}
    ~PYXASNValueBytes();
    PYXASNValueBytes(const PYXASNValueBytes&) = delete;
    PYXASNValueBytes& operator=(const PYXASNValueBytes&) = delete;

    // The bytes: in the object while they fit, else in the block.
    unsigned char* data() const {
        return is_inline() ? const_cast<unsigned char*>(m_inline) : m_block;
    }
    int clear();
    int append(unsigned char c) {
        if (remaining < m_capacity) {
            data()[remaining++] = c;
            return 0;
        }
        return append(&c, 1);
    }
    int append(const unsigned char* p, std::uint32_t n);
    int append(const PYXASNCBuffer& v) { return append(v.current, v.remaining); }
    int append(const PYXASNValueBytes& v) { return append(v.data(), v.remaining); }
    // Holds the n bytes at p with room for spare more, in a block of about
    // that size when the present one is too small.
    int assign(const unsigned char* p, std::uint32_t n, std::uint32_t spare);
    // Room for n bytes more than the capacity.
    int extend(std::uint32_t n);
    int set_length(std::uint32_t n);
    unsigned char* get_block() const { return data(); }
    std::uint32_t get_capacity() const { return m_capacity; }
    void set_security_type(PYXASNSecurityType t) { m_sensitive = t == PYXASN_SENSITIVE; }
    operator PYXASNCBuffer() const { return PYXASNCBuffer(data(), remaining); }

private:
    // A block is always larger than the room inside.
    bool is_inline() const { return m_capacity == kInline; }
    void reallocate(std::uint64_t capacity);
    void wipe();

    union {
        unsigned char* m_block;
        unsigned char m_inline[kInline];
    };

public:
    std::uint32_t remaining;

private:
    std::uint32_t m_capacity : 31;
    bool m_sensitive : 1;
};

// INTEGER, with the value as a signed 32-bit number when the contents fit in
// four bytes.
class PYX_EXPORT PYXASNInteger : public PYXASNPrimitive {
public:
    explicit PYXASNInteger(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNInteger() override;

    int get_value(std::int32_t& v) const;
    int set_value(std::int32_t v);
    int get_value(unsigned char*& bytes, std::uint32_t& n) const;
    int set_value(const unsigned char* bytes, std::uint32_t n);
    int set_default_value(std::int32_t v);
    int set_default_value(const unsigned char* bytes, std::uint32_t n);

    int decode_value(PYXASNCBuffer& in, std::uint32_t length) override;
    int encode_value(PYXASNBuffer& out) const override;
    void set_secure(PYXASNSecurityType t) override;
    PYXASNRTTI getRTTI() const override;
    static bool isSameClass(const PYXASNObject& o);

protected:
    using PYXASNObject::set_default_value;
    using PYXASNPrimitive::get_encoding;
    int emptyi() override;
    int get_encoding() const override;
    PYXASNCBuffer value_contents() const override;
    bool derive_long(std::int32_t& out) const;

    PYXASNValueBytes m_bytes;
};

class PYX_EXPORT PYXASNEnumerated : public PYXASNInteger {
public:
    explicit PYXASNEnumerated(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNEnumerated() override;
};

class PYX_EXPORT PYXASNBitString : public PYXASNPrimitive {
public:
    explicit PYXASNBitString(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNBitString() override;

    int get_value(unsigned char*& bytes, std::uint32_t& bits) const;
    int set_value(const unsigned char* bytes, std::uint32_t bits);
    int set_default_value(const unsigned char* bytes, std::uint32_t bits);

    int decode_value(PYXASNCBuffer& in, std::uint32_t length) override;
    int encode_value(PYXASNBuffer& out) const override;
    void set_secure(PYXASNSecurityType t) override;
    PYXASNRTTI getRTTI() const override;
    static bool isSameClass(const PYXASNObject& o);

protected:
    using PYXASNObject::set_default_value;
    int emptyi() override;
    int decode_segments(PYXASNCBuffer& in, std::uint32_t length);

    PYXASNValueBytes m_bytes;
    std::uint8_t m_unused;
};

// A BIT STRING of flags: bit i is 0x80 >> (i % 8) of byte i / 8, and the value
// is written with its trailing zero bits removed.
class PYX_EXPORT PYXASNNamedBits : public PYXASNBitString {
public:
    explicit PYXASNNamedBits(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNNamedBits() override;

    int set_bit(unsigned int i, bool on);
    int clear_bit(unsigned int i);
    int get_bit(unsigned int i, bool& on) const;

    int write(PYXASNBuffer& out) const override;
    // Written in DER form, without trailing zero bits.
    int encode_value(PYXASNBuffer& out) const override;

private:
    // The value's bytes and unused count without its trailing zero bits.
    void trimmed(std::uint32_t& n, std::uint8_t& unused) const;
};

class PYX_EXPORT PYXASNBoolean : public PYXASNPrimitive {
public:
    explicit PYXASNBoolean(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNBoolean() override;

    int get_value(bool& v) const;
    int set_value(bool v);
    int set_default_value(bool v);

    int decode_value(PYXASNCBuffer& in, std::uint32_t length) override;
    int encode_value(PYXASNBuffer& out) const override;
    const PYXASNObject* get_default_value() const override;

protected:
    int set_default_value(PYXASNObject* d) override;

    bool m_value;

private:
    // A default set from a bool is made as an object only when asked for:
    // every extension carries one.
    bool m_lazyDefault : 1;
    bool m_lazyDefaultValue : 1;
    int m_lazyDefaultClass : 3;
    std::uint32_t m_lazyDefaultTag;
};

// OCTET STRING. After every decode or set a zero byte follows the contents in
// memory (not counted), so text values can be read as C strings.
class PYX_EXPORT PYXASNOctetString : public PYXASNPrimitive {
public:
    explicit PYXASNOctetString(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNOctetString() override;

    int get_value(unsigned char*& bytes, std::uint32_t& n) const;
    int set_value(const unsigned char* bytes, std::uint32_t n);
    int set_default_value(const unsigned char* bytes, std::uint32_t n);

    int decode_value(PYXASNCBuffer& in, std::uint32_t length) override;
    int encode_value(PYXASNBuffer& out) const override;
    void set_secure(PYXASNSecurityType t) override;

protected:
    using PYXASNObject::set_default_value;
    using PYXASNPrimitive::get_encoding;
    int emptyi() override;
    int get_encoding() const override;
    PYXASNCBuffer value_contents() const override;
    int decode_segments(PYXASNCBuffer& in, std::uint32_t length);
    void terminate();

    PYXASNValueBytes m_bytes;
};

class PYX_EXPORT PYXASNNull : public PYXASNPrimitive {
public:
    explicit PYXASNNull(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNNull() override;

    int decode_value(PYXASNCBuffer& in, std::uint32_t length) override;
    int encode_value(PYXASNBuffer& out) const override;
    bool is_valid(bool check_children) const override;
    bool is_present() const override;
};

// A position in a structure that carries no data: reads and writes nothing.
class PYX_EXPORT PYXASNNothing : public PYXASNPrimitive {
public:
    explicit PYXASNNothing(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNNothing() override;

    int decode_value(PYXASNCBuffer& in, std::uint32_t length) override;
    int encode_value(PYXASNBuffer& out) const override;
    bool is_valid(bool check_children) const override;
    bool is_present() const override;
    int read(PYXASNCBuffer& in) override;
    int write(PYXASNBuffer& out) const override;
};

// OBJECT IDENTIFIER, held as an array of 32-bit arcs; up to ten of them (all
// but a few identifiers) in the object itself.
class PYX_EXPORT PYXASNObjectID : public PYXASNPrimitive {
public:
    explicit PYXASNObjectID(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNObjectID() override;

    int get_value(std::uint32_t*& arcs, unsigned int& n) const;
    int set_value(const std::uint32_t* arcs, unsigned int n);
    int set_value(const unsigned char* der, unsigned int n);
    int set_value(const char* name);
    int get_value(PYXASNBuffer& der) const;
    int set_default_value(const std::uint32_t* arcs, unsigned int n);
    int append_subident(std::uint32_t arc);
    bool is_equal(const std::uint32_t* arcs, unsigned int n) const;
    static int compare(const PYXASNObjectID& a, const PYXASNObjectID& b);

    int decode_value(PYXASNCBuffer& in, std::uint32_t length) override;
    int encode_value(PYXASNBuffer& out) const override;
    int display(PYXASNBuffer& out) const override;

    virtual int display_printable(PYXASNBuffer& out) const;
    virtual int display_name(PYXASNBuffer& out) const;
    virtual int display_name_printable(PYXASNBuffer& out) const;

protected:
    using PYXASNObject::set_default_value;
    int emptyi() override;
    void reserve_arcs(unsigned int n);

    static const unsigned int kInlineArcs = 10;
    // The arcs: in the object while they fit, else in a block, which is
    // always larger than the room inside.
    std::uint32_t* arc_data() const {
        return m_capacity == kInlineArcs ? const_cast<std::uint32_t*>(m_inlineArcs) : m_arcBlock;
    }
    union {
        std::uint32_t* m_arcBlock;
        std::uint32_t m_inlineArcs[kInlineArcs];
    };
    unsigned int m_count;
    unsigned int m_capacity;
};

#endif
