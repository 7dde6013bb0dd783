// Generated names for the tests that hold the comparisons and prints against
// the rules written out step by step: DER names of a few RDNs whose values
// mix the code sets, letter case and blanks, with pairs that differ a little.
#ifndef X500GEN_H
#define X500GEN_H

#include <cctype>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "asnconverters.h"

namespace x500gen {

enum : unsigned char {
    kUTF8 = 0x0C,
    kPrintable = 0x13,
    kT61 = 0x14,
    kIA5 = 0x16,
    kVisible = 0x1A,
    kUniversal = 0x1C,
    kBMP = 0x1E,
    kOctets = 0x04,
};

struct Ava {
    std::string typeDer;  // the whole OBJECT IDENTIFIER element
    unsigned char tag;
    std::u32string text;  // what the value holds, when tag is a string type
    std::string raw;      // bytes added to the encoded value, mostly none
};

typedef std::vector<std::vector<Ava>> Name;

inline std::string element(unsigned char tag, const std::string& contents) {
    std::string out(1, static_cast<char>(tag));
    std::size_t n = contents.size();
    if (n < 0x80) {
        out += static_cast<char>(n);
    } else if (n < 0x100) {
        out += '\x81';
        out += static_cast<char>(n);
    } else {
        out += '\x82';
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n);
    }
    return out + contents;
}

inline void utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The value bytes of the text in the code set; false when it has no form there.
inline bool encode(unsigned char tag, const std::u32string& text, std::string& out) {
    out.clear();
    for (char32_t c : text) {
        switch (tag) {
            case kPrintable:
                if (c > 0xFF || !pyxasn_isPrintable(static_cast<unsigned char>(c)))
                    return false;
                out += static_cast<char>(c);
                break;
            case kVisible:
                if (c < 0x20 || c > 0x7E)
                    return false;
                out += static_cast<char>(c);
                break;
            case kIA5:
                if (c > 0xFF)
                    return false;
                out += static_cast<char>(c);
                break;
            case kT61:
            case kBMP:
                if (c > 0xFFFF)
                    return false;
                out += static_cast<char>(c >> 8);
                out += static_cast<char>(c);
                break;
            case kUniversal:
                for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(c >> shift);
                break;
            default:
                utf8(out, c);
        }
    }
    if (tag == kT61) {
        PYXASNCBuffer in(reinterpret_cast<unsigned char*>(&out[0]),
                         static_cast<std::uint32_t>(out.size()));
        PYXASNBuffer t61;
        if (pyxasn_BMP2T61(in, t61) != 0)
            return false;
        out.assign(reinterpret_cast<const char*>(t61.current), t61.remaining);
    }
    return true;
}

// A text that the code set cannot hold goes into a UTF8String.
inline std::string ava_der(const Ava& a) {
    std::string value;
    unsigned char tag = a.tag;
    if (!encode(tag, a.text, value)) {
        tag = kUTF8;
        encode(tag, a.text, value);
    }
    return element(0x30, a.typeDer + element(tag, value + a.raw));
}

inline std::string name_der(const Name& name) {
    std::string rdns;
    for (const auto& rdn : name) {
        std::string avas;
        for (const Ava& a : rdn) avas += ava_der(a);
        rdns += element(0x31, avas);
    }
    return element(0x30, rdns);
}

// A fixed seed: every run sees the same names.
class Generator {
public:
    explicit Generator(std::uint32_t seed) : rng_(seed) {}

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool chance(int percent) { return pick(100) < percent; }

    std::string type() {
        static const char* const kTypes[] = {
            "\x06\x03\x55\x04\x03",                              // CN
            "\x06\x03\x55\x04\x0A",                              // O
            "\x06\x03\x55\x04\x06",                              // C
            "\x06\x03\x55\x04\x05",                              // serialNumber, no keyword
            "\x06\x0A\x09\x92\x26\x89\x93\xF2\x2C\x64\x01\x19",  // DC
        };
        const char* t = kTypes[pick(5)];
        return std::string(t, 2 + static_cast<unsigned char>(t[1]));
    }

    char32_t character() {
        static const char32_t kChars[] = {U'a', U'b', U'B', U'Z', U' ', U' ',  U'1',   U'.',
                                          U'#', U'&', U'~', 0xE9, 0xC9, 0x141, 0x4E2D, 0x1F600};
        return kChars[pick(sizeof kChars / sizeof kChars[0])];
    }

    unsigned char tag() {
        static const unsigned char kTags[] = {kPrintable, kPrintable, kUTF8,    kUTF8,  kT61, kIA5,
                                              kBMP,       kUniversal, kVisible, kOctets};
        return kTags[pick(sizeof kTags / sizeof kTags[0])];
    }

    Ava ava() {
        Ava a;
        a.typeDer = type();
        a.tag = tag();
        int n = pick(6);
        for (int i = 0; i < n; ++i) a.text += character();
        broken(a);
        return a;
    }

    // Now and then a value whose bytes do not convert or are cut short.
    void broken(Ava& a) {
        if (!chance(6))
            return;
        switch (a.tag) {
            case kUTF8:
                a.raw = pick(2) ? "\xFF" : "\xC3";
                break;
            case kBMP:
                a.raw = "\x01";
                break;
            case kUniversal:
                a.raw = std::string(1 + pick(3), '\x01');
                break;
            case kT61:
                a.raw = "#";
                break;
            default:
                a.raw = "\xE9";
        }
    }

    Name name() {
        Name n(1 + pick(3));
        for (auto& rdn : n) {
            rdn.resize(chance(25) ? 2 + pick(2) : 1);
            for (Ava& a : rdn) a = ava();
        }
        return n;
    }

    // A small change of the name, or none.
    Name variant(Name n) {
        int changes = pick(3);
        for (int k = 0; k < changes; ++k) {
            auto& rdn = n[pick(static_cast<int>(n.size()))];
            if (rdn.empty())
                continue;
            Ava& a = rdn[pick(static_cast<int>(rdn.size()))];
            switch (pick(9)) {
                case 0:  // the same text in another code set
                    a.tag = tag();
                    break;
                case 1:  // case
                    for (char32_t& c : a.text)
                        if (c < 0x80 && std::isalpha(static_cast<int>(c)) && chance(50))
                            c ^= 0x20;
                    break;
                case 2:  // blanks at the ends
                    a.text = (chance(50) ? U" " : U"") + a.text + (chance(50) ? U"  " : U"");
                    break;
                case 3:  // blanks inside
                    if (!a.text.empty())
                        a.text.insert(a.text.begin() + pick(static_cast<int>(a.text.size())), U' ');
                    break;
                case 4:  // one character
                    if (!a.text.empty())
                        a.text[pick(static_cast<int>(a.text.size()))] = character();
                    break;
                case 5:  // longer
                    a.text += character();
                    break;
                case 6:  // another type
                    a.typeDer = type();
                    break;
                case 7:  // AVAs of an RDN in another order
                    if (rdn.size() > 1)
                        std::swap(rdn[0], rdn[1]);
                    break;
                default:  // one RDN more or less
                    if (n.size() > 1 && chance(50))
                        n.pop_back();
                    else
                        n.push_back({ava()});
                    return n;
            }
        }
        return n;
    }

private:
    std::mt19937 rng_;
};

}  // namespace x500gen

#endif
