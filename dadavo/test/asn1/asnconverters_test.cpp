#include "asnconverters.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "testsupport.h"
#include "x500testutil.h"

using x500test::bytes;
using x500test::unhex;

namespace {

typedef int (*Converter)(const PYXASNCBuffer&, PYXASNBuffer&);

struct Result {
    int rc;
    std::string out;  // what the converter appended after the marker byte
    bool markerKept;
};

// Runs a converter on bytes that sit between other bytes, so that reading
// outside the view or moving it shows, over an output buffer that already
// holds one byte.
Result convert(Converter fn, const std::string& input) {
    std::string framed = "\x5A" + input + "\xA5";
    PYXASNCBuffer in(reinterpret_cast<unsigned char*>(&framed[0]),
                     static_cast<std::uint32_t>(framed.size()));
    in.current += 1;
    in.remaining = static_cast<std::uint32_t>(input.size());
    PYXASNBuffer out;
    out.append(static_cast<unsigned char>(0x77));
    int rc = fn(in, out);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(&framed[1]), in.current) << "the view never moves";
    EXPECT_EQ(input.size(), in.remaining);
    std::string written = bytes(out);
    return {rc, written.substr(written.empty() ? 0 : 1), !written.empty() && written[0] == 0x77};
}

std::string bmp(std::uint32_t u) {
    return std::string{static_cast<char>(u >> 8), static_cast<char>(u)};
}

struct Case {
    const char* name;
    Converter fn;
    const char* input;  // hex
    int rc;
    const char* output;  // hex of what is appended
};

const Case kCases[] = {
    // Universal to UTF-8, at every length boundary.
    {"U2UTF8 one byte", pyxasn_U2UTF8, "0000007F", 0, "7F"},
    {"U2UTF8 two bytes", pyxasn_U2UTF8, "00000080 000007FF", 0, "C280 DFBF"},
    {"U2UTF8 three bytes", pyxasn_U2UTF8, "00000800 0000FFFF", 0, "E0A080 EFBFBF"},
    {"U2UTF8 four bytes", pyxasn_U2UTF8, "00010000 0010FFFF 001FFFFF", 0,
     "F0908080 F48FBFBF F7BFBFBF"},
    {"U2UTF8 five bytes", pyxasn_U2UTF8, "00200000 03FFFFFF", 0, "F888808080 FBBFBFBFBF"},
    {"U2UTF8 six bytes", pyxasn_U2UTF8, "04000000 7FFFFFFF", 0, "FC8480808080 FDBFBFBFBFBF"},
    {"U2UTF8 skips values from 2^31", pyxasn_U2UTF8, "80000000 00000041 FFFFFFFF", 0, "41"},
    {"U2UTF8 empty", pyxasn_U2UTF8, "", 0, ""},
    {"U2UTF8 cut-short unit", pyxasn_U2UTF8, "00000041 0000", ASN_CANT_CONVERT, ""},
    {"BMP2UTF8", pyxasn_BMP2UTF8, "0041 00E9 20AC FFFF", 0, "41 C3A9 E282AC EFBFBF"},
    {"BMP2UTF8 odd length", pyxasn_BMP2UTF8, "0041 00", ASN_CANT_CONVERT, ""},
    {"IA52UTF8 widens the high half", pyxasn_IA52UTF8, "41 7F 80 E9 FF", 0, "41 7F C280 C3A9 C3BF"},

    // UTF-8 decoders.
    {"UTF82U every length", pyxasn_UTF82U, "41 C3A9 E282AC F48FBFBF F888808080 FDBFBFBFBFBF", 0,
     "00000041 000000E9 000020AC 0010FFFF 00200000 7FFFFFFF"},
    {"UTF82U accepts overlong forms", pyxasn_UTF82U, "C080 E08080", 0, "00000000 00000000"},
    {"UTF82U takes continuation bytes as they come", pyxasn_UTF82U, "C341", 0, "00000081"},
    {"UTF82U stray continuation byte", pyxasn_UTF82U, "41 80 42", ASN_CANT_CONVERT, "00000041"},
    {"UTF82U lead byte FE", pyxasn_UTF82U, "FE", ASN_CANT_CONVERT, ""},
    {"UTF82U lead byte FF", pyxasn_UTF82U, "41 FF", ASN_CANT_CONVERT, "00000041"},
    {"UTF82U truncated sequence", pyxasn_UTF82U, "41 E282", ASN_CANT_CONVERT, "00000041"},
    {"UTF82BMP overlong zero", pyxasn_UTF82BMP, "C080", 0, "0000"},
    {"UTF82BMP above U+FFFF", pyxasn_UTF82BMP, "F0908080", ASN_CANT_CONVERT, ""},
    {"UTF82BMP keeps what came before", pyxasn_UTF82BMP, "41 EFBFBF F0908080", ASN_CANT_CONVERT,
     "0041 FFFF"},
    {"UTF82BMP truncated four-byte lead", pyxasn_UTF82BMP, "F4", ASN_CANT_CONVERT, ""},
    {"UTF82IA5", pyxasn_UTF82IA5, "41 C3A9 C3BF", 0, "41 E9 FF"},
    {"UTF82IA5 above U+00FF", pyxasn_UTF82IA5, "41 C480", ASN_CANT_CONVERT, "41"},

    // Fixed-width narrowing and widening.
    {"U2BMP", pyxasn_U2BMP, "00000041 0000FFFF", 0, "0041 FFFF"},
    {"U2BMP refuses beyond the BMP", pyxasn_U2BMP, "00000041 00010000", ASN_CANT_CONVERT, ""},
    {"U2BMP cut-short unit", pyxasn_U2BMP, "000000", ASN_CANT_CONVERT, ""},
    {"U2IA5 keeps U+0080-U+00FF", pyxasn_U2IA5, "000000E9", 0, "E9"},
    {"U2IA5 refuses U+0100", pyxasn_U2IA5, "00000041 00000100", ASN_CANT_CONVERT, ""},
    {"BMP2U", pyxasn_BMP2U, "0041 FFFF", 0, "00000041 0000FFFF"},
    {"BMP2U odd length", pyxasn_BMP2U, "00", ASN_CANT_CONVERT, ""},
    {"BMP2IA5", pyxasn_BMP2IA5, "0041 00FF", 0, "41 FF"},
    {"BMP2IA5 refuses a high byte", pyxasn_BMP2IA5, "0041 0100", ASN_CANT_CONVERT, ""},
    {"BMP2IA5 odd length", pyxasn_BMP2IA5, "0041 00", ASN_CANT_CONVERT, ""},
    {"IA52BMP", pyxasn_IA52BMP, "41 FF", 0, "0041 00FF"},
    {"IA52U", pyxasn_IA52U, "41 FF", 0, "00000041 000000FF"},

    // Byte checks.
    {"IA52P printable set", pyxasn_IA52P, "20 27 28 29 2B 2C 2D 2E 2F 30 39 3A 3D 3F 41 5A 61 7A",
     0, "20 27 28 29 2B 2C 2D 2E 2F 30 39 3A 3D 3F 41 5A 61 7A"},
    {"IA52P refuses an ampersand and writes nothing", pyxasn_IA52P, "52 26 44", ASN_CANT_CONVERT,
     ""},
    {"IA52V", pyxasn_IA52V, "20 26 7E", 0, "20 26 7E"},
    {"IA52V refuses DEL", pyxasn_IA52V, "41 7F", ASN_CANT_CONVERT, ""},
    {"IA52V refuses a control", pyxasn_IA52V, "41 1F", ASN_CANT_CONVERT, ""},
    {"P2IA5 copies", pyxasn_P2IA5, "26 E9 00", 0, "26 E9 00"},

    // T.61.
    {"BMP2T61 acute e", pyxasn_BMP2T61, "00E9", 0, "C265"},
    {"BMP2T61 moved signs", pyxasn_BMP2T61, "0023 0024 0041", 0, "A6 A4 41"},
    {"BMP2T61 tilde", pyxasn_BMP2T61, "0041 007E", ASN_CANT_CONVERT, ""},
    {"BMP2T61 odd length", pyxasn_BMP2T61, "0041 00", ASN_CANT_CONVERT, ""},
    {"BMP2T61 one-byte letters", pyxasn_BMP2T61, "00C6 0152 0167 2126", 0, "E1 EA FD E0"},
    {"BMP2T61 spacing accents", pyxasn_BMP2T61, "00A8 00B4 00B8 02C7 02D8 02D9 02DA 02DB 02DD 203E",
     0, "C820 C220 CB20 CF20 C620 C720 CA20 CE20 CD20 C520"},
    {"BMP2T61 double acute and caron", pyxasn_BMP2T61, "0151 017E 00C0 00E7", 0,
     "CD6F CF7A C141 CB63"},
    {"BMP2T61 lone diacritics", pyxasn_BMP2T61, "E006 E00E E00F E010 E011 E012 E013", 0,
     "C1 CA CD CF CB CE CC"},
    {"BMP2T61 breve e has no form", pyxasn_BMP2T61, "0114", ASN_CANT_CONVERT, ""},
    {"BMP2T61 breve a has one", pyxasn_BMP2T61, "0103", 0, "C661"},
    {"BMP2T61 long s", pyxasn_BMP2T61, "017F", ASN_CANT_CONVERT, ""},
    {"BMP2T61 beyond the tables", pyxasn_BMP2T61, "0180", ASN_CANT_CONVERT, ""},
    {"T612BMP pair", pyxasn_T612BMP, "C265", 0, "00E9"},
    {"T612BMP lone diacritic at the end", pyxasn_T612BMP, "C2", 0, "E007"},
    {"T612BMP diacritic before a byte it does not combine with", pyxasn_T612BMP, "C231", 0,
     "E007 0031"},
    {"T612BMP spacing accent", pyxasn_T612BMP, "C520 C820", 0, "203E 00A8"},
    {"T612BMP number sign byte", pyxasn_T612BMP, "A6 A4", 0, "0023 0024"},
    {"T612BMP refuses a plain number sign", pyxasn_T612BMP, "41 23", ASN_CANT_CONVERT, ""},
    {"T612BMP refuses the brackets", pyxasn_T612BMP, "7B", ASN_CANT_CONVERT, ""},
    {"T612BMP refuses 0xC9", pyxasn_T612BMP, "C9", ASN_CANT_CONVERT, ""},
    {"T612BMP refuses 0xFF", pyxasn_T612BMP, "41 FF", ASN_CANT_CONVERT, ""},
    {"T612BMP one-byte letters", pyxasn_T612BMP, "E0 E1 FE A0", 0, "2126 00C6 014B 00A0"},
    {"IA52T61", pyxasn_IA52T61, "52 26 44 E9 23", 0, "52 26 44 C265 A6"},
    {"IA52T61 tilde", pyxasn_IA52T61, "78 7E 79", ASN_CANT_CONVERT, ""},
    {"T612IA5", pyxasn_T612IA5, "C265 A6 41", 0, "E9 23 41"},
    {"T612IA5 refuses what IA5 cannot hold", pyxasn_T612IA5, "41 E0", ASN_CANT_CONVERT, ""},
    {"T612IA5 refuses what T.61 lacks", pyxasn_T612IA5, "41 5C", ASN_CANT_CONVERT, ""},
};

}  // namespace

TEST(AsnConverters, CaseTable) {
    for (const Case& c : kCases) {
        std::string input = unhex(c.input);
        Result r = convert(c.fn, input);
        EXPECT_EQ(c.rc, r.rc) << c.name << " on " << pyxtest::hex(input);
        EXPECT_EQ(pyxtest::hex(unhex(c.output)), pyxtest::hex(r.out))
            << c.name << " on " << pyxtest::hex(input);
        EXPECT_TRUE(r.markerKept) << c.name << ": the output is appended to";
    }
}

TEST(AsnConverters, PrintableSetHasItsSeventyFourCharacters) {
    std::string members;
    for (int c = 0; c < 256; ++c)
        if (pyxasn_isPrintable(static_cast<unsigned char>(c)))
            members += static_cast<char>(c);
    EXPECT_EQ(" '()+,-./0123456789:=?ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz",
              members);
    EXPECT_EQ(74u, members.size());
}

// Every unit glibc's T.61 converter and ours both hold; they part only where
// glibc reads the standard differently, and there our bytes hold.
TEST(AsnConverters, BmpToT61AgreesWithIconvOverTheWholePlane) {
    iconv_t cd = iconv_open("T.61-8BIT", "UCS-2BE");
    ASSERT_NE(reinterpret_cast<iconv_t>(-1), cd) << "glibc's T.61-8BIT converter is missing";
    std::map<std::uint32_t, std::string> differences;
    for (std::uint32_t u = 0; u <= 0xFFFF; ++u) {
        std::string in = bmp(u);
        char outBytes[8];
        char* inp = &in[0];
        std::size_t inLeft = 2;
        char* outp = outBytes;
        std::size_t outLeft = sizeof outBytes;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        bool theirsOk =
            iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<std::size_t>(-1) &&
            iconv(cd, nullptr, nullptr, &outp, &outLeft) != static_cast<std::size_t>(-1);
        std::string theirs = theirsOk ? pyxtest::hex(std::string(outBytes, outp)) : "refused";
        Result ours = convert(pyxasn_BMP2T61, in);
        std::string oursText = ours.rc == 0 ? pyxtest::hex(ours.out) : "refused";
        if (oursText != theirs)
            differences[u] = oursText + " / " + theirs;
    }
    iconv_close(cd);

    std::map<std::uint32_t, std::string> expected;
    expected[0x00A0] = "A0 / refused";
    expected[0x00AF] = "refused / C5 20";
    expected[0x203E] = "C5 20 / refused";
    const char* lone[] = {"C1", "C2", "C3", "C4", "C5", "C6", "C7",
                          "C8", "CA", "CD", "CF", "CB", "CE", "CC"};
    for (std::uint32_t u = 0xE006; u <= 0xE013; ++u)
        expected[u] = std::string(lone[u - 0xE006]) + " / refused";
    for (const auto& d : differences)
        EXPECT_TRUE(expected.count(d.first))
            << "U+" << std::hex << d.first << ": ours / glibc's: " << d.second;
    for (const auto& e : expected) {
        ASSERT_TRUE(differences.count(e.first)) << "U+" << std::hex << e.first << " now agrees";
        EXPECT_EQ(e.second, differences[e.first]) << "U+" << std::hex << e.first;
    }
}

// T.61 to BMP inverts BMP to T.61 for every character that has a T.61 form,
// and its pairs are exactly those of the table plus the spacing accents.
TEST(AsnConverters, T61TablesInvertEachOther) {
    int pairs = 0;
    for (std::uint32_t u = 0; u <= 0xFFFF; ++u) {
        Result t61 = convert(pyxasn_BMP2T61, bmp(u));
        if (t61.rc != 0)
            continue;
        if (t61.out.size() == 2)
            ++pairs;
        Result back = convert(pyxasn_T612BMP, t61.out);
        ASSERT_EQ(0, back.rc) << "U+" << std::hex << u << " via " << pyxtest::hex(t61.out);
        EXPECT_EQ(pyxtest::hex(bmp(u)), pyxtest::hex(back.out)) << "via " << pyxtest::hex(t61.out);
    }
    EXPECT_EQ(165, pairs);

    int combining = 0, single = 0;
    for (int d = 0xC1; d <= 0xCF; ++d) {
        for (int b = 0; b < 256; ++b) {
            std::string in{static_cast<char>(d), static_cast<char>(b)};
            Result r = convert(pyxasn_T612BMP, in);
            if (r.rc == 0 && r.out.size() == 2) {
                ++combining;
                Result again = convert(pyxasn_BMP2T61, r.out);
                EXPECT_EQ(pyxtest::hex(in), pyxtest::hex(again.out));
            }
        }
    }
    EXPECT_EQ(165, combining);
    for (int b = 0xA4; b <= 0xFF; ++b)
        if (convert(pyxasn_T612BMP, std::string(1, static_cast<char>(b))).rc == 0)
            ++single;
    EXPECT_EQ(64, single) << "of the 92 bytes from 0xA4, 28 have no form alone";
}

TEST(AsnConverters, Utf8RoundTripsTheWholePlane) {
    std::string all;
    for (std::uint32_t u = 0; u <= 0xFFFF; ++u) all += bmp(u);
    Result utf8 = convert(pyxasn_BMP2UTF8, all);
    ASSERT_EQ(0, utf8.rc);
    Result back = convert(pyxasn_UTF82BMP, utf8.out);
    ASSERT_EQ(0, back.rc);
    EXPECT_TRUE(back.out == all);
    Result wide = convert(pyxasn_UTF82U, utf8.out);
    Result narrowed = convert(pyxasn_U2BMP, wide.out);
    EXPECT_EQ(0, narrowed.rc);
    EXPECT_TRUE(narrowed.out == all);
}

TEST(AsnConverters, NarrowingRefusalLeavesEarlierOutputAlone) {
    PYXASNBuffer out;
    out.append("keep");
    unsigned char wide[] = {0x00, 0x00, 0x00, 0x41, 0x00, 0x00, 0x01, 0x00};
    PYXASNCBuffer in(wide, sizeof wide);
    EXPECT_EQ(ASN_CANT_CONVERT, pyxasn_U2IA5(in, out));
    EXPECT_EQ("keep", bytes(out));
    // A long refusal after more than one internal run of output.
    std::string many(1000, 'a');
    many += '~';
    PYXASNCBuffer text(reinterpret_cast<unsigned char*>(&many[0]),
                       static_cast<std::uint32_t>(many.size()));
    EXPECT_EQ(ASN_CANT_CONVERT, pyxasn_IA52T61(text, out));
    EXPECT_EQ("keep", bytes(out));
    many.back() = 'b';
    EXPECT_EQ(0, pyxasn_IA52T61(text, out));
    EXPECT_EQ("keep" + std::string(1000, 'a') + "b", bytes(out));
}
