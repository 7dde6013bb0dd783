// X.500 distinguished names: the attribute value assertion PYXASNAVA, the
// relative distinguished name PYXASNRDN (SET OF AVA) and the name
// PYXASNx500Name (SEQUENCE OF RDN), with the syntax characters of their
// text forms and the orderings that certificates, CRLs and the key database
// compare names by.
//
// Syntax characters are IA5 bytes and travel downwards: a name's character
// setters hand the name's characters to every RDN it holds, an RDN's to
// every AVA. An RDN or AVA made later keeps its own defaults until the next
// setter call or until text is parsed into it.
#ifndef ASNX500NAME_H
#define ASNX500NAME_H

#include <atomic>
#include <cstdint>
#include <memory>

#include "asnbase.h"
#include "asnprimitive.h"

// The text forms of a name, as PYXASNUtility::setRFC2253Name takes them.
enum PYXASNStrRepType : int {
    PYXASN_STRREP_C = 0,     // host characters
    PYXASN_STRREP_IA5 = 1,   // eight-bit bytes
    PYXASN_STRREP_BMP = 2,   // two-byte big-endian units
    PYXASN_STRREP_UNIV = 3,  // four-byte big-endian units
    PYXASN_STRREP_UTF8 = 4
};

// AttributeTypeAndValue ::= SEQUENCE { type, value ANY }
class PYX_EXPORT PYXASNAVA : public PYXASNSequence {
public:
    explicit PYXASNAVA(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNAVA() override;

    PYXASNObjectID type;
    PYXASNAny value;

    // The char forms go through the host-to-IA5 table; the _IA5 forms store
    // the byte as it is.
    int set_attr_value_separator(char c);
    int set_quote_mark(char c);
    int set_open_quote_mark(char c);
    int set_close_quote_mark(char c);
    int set_oid_subident_separator(char c);
    int set_attr_value_separator_IA5(unsigned char c);
    int set_quote_mark_IA5(unsigned char c);
    int set_open_quote_mark_IA5(unsigned char c);
    int set_close_quote_mark_IA5(unsigned char c);
    int set_oid_subident_separator_IA5(unsigned char c);

    // Parse "type=value" into the AVA, or print it; a failed print leaves
    // out as it was.
    int set_value_IA5(const PYXASNCBuffer& text);
    int set_value_BMP(const PYXASNCBuffer& text);
    int set_value_Univ(const PYXASNCBuffer& text);
    int set_value_UTF8(const PYXASNCBuffer& text);
    int get_value_IA5(PYXASNBuffer& out) const;
    int get_value_BMP(PYXASNBuffer& out) const;
    int get_value_Univ(PYXASNBuffer& out) const;
    int get_value_UTF8(PYXASNBuffer& out) const;

    // Types first; then PrintableStrings case- and blank-insensitively and
    // other strings exactly as Universal text; anything else by DER.
    static int compare(const PYXASNAVA& a, const PYXASNAVA& b);

protected:
    friend class PYXASNRDN;
    friend class PYXASNx500Name;
    template <class Form>
    int parse(const PYXASNCBuffer& text);
    template <class Form>
    int print(PYXASNBuffer& out) const;

    unsigned char m_attrValueSeparator;
    unsigned char m_quoteMark;
    unsigned char m_openQuoteMark;
    unsigned char m_closeQuoteMark;
    unsigned char m_oidSubidentSeparator;
    unsigned char m_hexValueIntroducer;
};

// RelativeDistinguishedName ::= SET OF AttributeTypeAndValue
class PYX_EXPORT PYXASNRDN : public PYXASNSetOf<PYXASNAVA> {
public:
    explicit PYXASNRDN(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNRDN() override;

    int set_ava_separator(char c);
    int set_attr_value_separator(char c);
    int set_quote_mark(char c);
    int set_open_quote_mark(char c);
    int set_close_quote_mark(char c);
    int set_oid_subident_separator(char c);
    int set_ava_separator_IA5(unsigned char c);
    int set_attr_value_separator_IA5(unsigned char c);
    int set_quote_mark_IA5(unsigned char c);
    int set_open_quote_mark_IA5(unsigned char c);
    int set_close_quote_mark_IA5(unsigned char c);
    int set_oid_subident_separator_IA5(unsigned char c);

    int set_value_IA5(const PYXASNCBuffer& text);
    int set_value_BMP(const PYXASNCBuffer& text);
    int set_value_Univ(const PYXASNCBuffer& text);
    int set_value_UTF8(const PYXASNCBuffer& text);
    int get_value_IA5(PYXASNBuffer& out) const;
    int get_value_BMP(PYXASNBuffer& out) const;
    int get_value_Univ(PYXASNBuffer& out) const;
    int get_value_UTF8(PYXASNBuffer& out) const;

    // Fewer AVAs first, then AVA by AVA in stored order.
    static int compare(const PYXASNRDN& a, const PYXASNRDN& b);

protected:
    friend class PYXASNx500Name;
    void propagate_syntax_options();
    template <class Form>
    int parse(const PYXASNCBuffer& text);
    template <class Form>
    int print(PYXASNBuffer& out) const;

    unsigned char m_avaSeparator;
    unsigned char m_attrValueSeparator;
    unsigned char m_quoteMark;
    unsigned char m_openQuoteMark;
    unsigned char m_closeQuoteMark;
    unsigned char m_oidSubidentSeparator;
};

// Name ::= SEQUENCE OF RelativeDistinguishedName
struct PYXASNx500NameKey;
struct PYXASNx500NamePrint;

class PYX_EXPORT PYXASNx500Name : public PYXASNSequenceOf<PYXASNRDN> {
public:
    // Always an ordinary sequence, whatever type is asked for.
    explicit PYXASNx500Name(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNx500Name() override;

    int set_rdn_separator(char c);
    int set_ava_separator(char c);
    int set_attr_value_separator(char c);
    int set_quote_mark(char c);
    int set_open_quote_mark(char c);
    int set_close_quote_mark(char c);
    int set_oid_subident_separator(char c);
    int set_rdn_separator_IA5(unsigned char c);
    int set_ava_separator_IA5(unsigned char c);
    int set_attr_value_separator_IA5(unsigned char c);
    int set_quote_mark_IA5(unsigned char c);
    int set_open_quote_mark_IA5(unsigned char c);
    int set_close_quote_mark_IA5(unsigned char c);
    int set_oid_subident_separator_IA5(unsigned char c);
    // True: the text lists RDNs in encoding order; false: reversed.
    int set_rdn_bigendian(bool on);
    // True: the text begins with an RDN separator.
    int set_leading_rdn_separator(bool on);

    // /C=US/O=Org/CN=Name (also the constructor's)
    int set_syntax_OSF();
    // CN=Name; O=Org; C=US
    int set_syntax_1779();

    // Host characters without an IA5 form become subst.
    int set_value_C(const char* s, char subst);
    int set_value_IA5(const PYXASNCBuffer& text);
    int set_value_BMP(const PYXASNCBuffer& text);
    int set_value_Univ(const PYXASNCBuffer& text);
    int set_value_UTF8(const PYXASNCBuffer& text);
    int get_value_IA5(PYXASNBuffer& out) const;
    int get_value_BMP(PYXASNBuffer& out) const;
    int get_value_Univ(PYXASNBuffer& out) const;
    int get_value_UTF8(PYXASNBuffer& out) const;

    // Fewer RDNs first, then RDN by RDN.
    static int compare(const PYXASNx500Name& a, const PYXASNx500Name& b);
    static bool isSameClass(const PYXASNObject& o);
    PYXASNRTTI getRTTI() const override;
    // Any change below the name also drops its comparison key.
    void invalidate_encoding() const override;

protected:
    void propagate_syntax_options();
    // compare for names without kept keys: makes them.
    static int compare_names(const PYXASNx500Name& a, const PYXASNx500Name& b);
    // The values compare reads, gathered on the first comparison and kept
    // while the encoding is (any change drops it); null when some part is
    // absent.
    const PYXASNx500NameKey* comparison_key() const {
        const PYXASNx500NameKey* k = m_key.load(std::memory_order_acquire);
        return k && cache_valid() ? k : make_comparison_key();
    }
    const PYXASNx500NameKey* make_comparison_key() const;
    template <class Form>
    int parse(const PYXASNCBuffer& text);
    template <class Form>
    int print(PYXASNBuffer& out) const;
    // Hands put, byte by byte, what the one-line print reads besides the
    // values; false when put refuses one or the print should not be kept.
    template <class Put>
    bool print_options(Put put) const;

    unsigned char m_rdnSeparator;
    unsigned char m_avaSeparator;
    unsigned char m_attrValueSeparator;
    unsigned char m_quoteMark;
    unsigned char m_openQuoteMark;
    unsigned char m_closeQuoteMark;
    unsigned char m_oidSubidentSeparator;
    bool m_rdnBigEndian;
    bool m_leadingRdnSeparator;
    // Both are made under const, perhaps by several threads at once: the
    // first one published is kept until the next change. Owned.
    mutable std::atomic<PYXASNx500NameKey*> m_key{nullptr};
    // The first IA5 one-line print, kept while the encoding is.
    mutable std::atomic<PYXASNx500NamePrint*> m_printed{nullptr};
    // Drops both.
    void drop_kept() const;
};

#endif
