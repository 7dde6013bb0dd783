// Certificates and CRLs that nobody here wrote: the machine's CA bundle, old
// public CA certificates, and certificates and CRLs made by the openssl
// command. Each is decoded, read back field by field against what `openssl
// x509 -text` / `openssl crl -text` shows, and written back byte for byte;
// every extension with a value type here is decoded into it and written back.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "asncrl.h"
#include "asntestutil.h"
#include "asnx509certificate.h"
#include "asnx509extensions.h"
#include "x509walk.h"

using asntest::hex;

namespace {

// -nameopt that prints every AVA as its numeric type and its DER in hex.
const char kNameOpt[] = "-nameopt sep_comma_plus,oid,dump_all,dump_der";

std::string openssl(const pyxtest::TempDir& dir, const std::string& args) {
    std::string output;
    int status = pyxtest::run("cd '" + dir.path() + "' && openssl " + args + " 2>&1", &output);
    EXPECT_EQ(status, 0) << "openssl " << args << "\n" << output;
    return output;
}

bool exists(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::string trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(' ');
    std::size_t e = s.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The text after "prefix" on the first line (from 'from') that starts with it
// after the indentation; "" and 'at' = lines.size() when there is none.
std::string field(const std::vector<std::string>& lines, const std::string& prefix,
                  std::size_t from = 0, std::size_t* at = nullptr) {
    for (std::size_t i = from; i < lines.size(); ++i) {
        std::string t = trim(lines[i]);
        if (t.compare(0, prefix.size(), prefix) == 0) {
            if (at)
                *at = i;
            return trim(t.substr(prefix.size()));
        }
    }
    if (at)
        *at = lines.size();
    return std::string();
}

std::string buffer_text(const PYXASNBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.current), b.remaining);
}

std::string oid_text(const PYXASNObjectID& id) {
    PYXASNBuffer out;
    id.display(out);
    return buffer_text(out);
}

std::string upper_hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// 2.5.4.6=#130244452,2.5.4.3=#0C...+2.5.4.5=#13..., as -nameopt above prints it.
std::string name_text(const PYXASNx500Name& name) {
    std::string out;
    for (unsigned i = 0; i < name.get_child_count(); ++i) {
        const PYXASNRDN& rdn = *name[i];
        if (i)
            out += ",";
        for (unsigned k = 0; k < rdn.get_child_count(); ++k) {
            if (k)
                out += "+";
            out += oid_text(rdn[k]->type) + "=#" + upper_hex(asntest::der(rdn[k]->value));
        }
    }
    return out;
}

std::string time_text(const PYXASNMarritTime& t) {
    std::time_t seconds = 0;
    if (t.get_value(seconds) != 0)
        return "unreadable time";
    std::tm parts;
    gmtime_r(&seconds, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%b %e %H:%M:%S %Y GMT", &parts);
    return text;
}

// Sign and magnitude in lower-case hex without leading zeros: "-7b", "4a0c".
std::string serial_text(const PYXASNInteger& i) {
    unsigned char* p = nullptr;
    std::uint32_t n = 0;
    if (i.get_value(p, n) != 0)
        return "unset";
    std::vector<unsigned char> b(p, p + n);
    bool negative = n != 0 && (b[0] & 0x80);
    if (negative) {
        unsigned carry = 1;
        for (std::size_t k = b.size(); k-- > 0;) {
            unsigned v = static_cast<unsigned char>(~b[k]) + carry;
            b[k] = static_cast<unsigned char>(v);
            carry = v >> 8;
        }
    }
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : b) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    std::size_t nz = out.find_first_not_of('0');
    out = nz == std::string::npos ? "0" : out.substr(nz);
    return (negative ? "-" : "") + out;
}

std::string normal_hex(std::string digits, bool negative) {
    std::string out;
    for (char c : digits) {
        if (std::isxdigit(static_cast<unsigned char>(c)))
            out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    std::size_t nz = out.find_first_not_of('0');
    out = nz == std::string::npos ? "0" : out.substr(nz);
    return (negative ? "-" : "") + out;
}

// "Serial Number: 123 (0x7b)", "Serial Number: -5 (-0x5)" or "Serial Number:"
// with the bytes on the next line, after " (Negative)" for a negative one.
std::string openssl_serial(const std::vector<std::string>& lines) {
    std::size_t at;
    std::string s = field(lines, "Serial Number:", 0, &at);
    if (!s.empty()) {
        std::size_t open = s.find("(");
        if (open == std::string::npos)
            return "bad serial line: " + s;
        bool negative = s.compare(open, 3, "(-0") == 0;
        return normal_hex(s.substr(s.find('x', open) + 1), negative);
    }
    if (at + 1 >= lines.size())
        return "no serial";
    std::string next = trim(lines[at + 1]);
    bool negative = next.compare(0, 10, "(Negative)") == 0;
    return normal_hex(negative ? next.substr(10) : next, negative);
}

const std::map<std::string, std::string>& extension_names() {
    static const std::map<std::string, std::string> names = {
        {"X509v3 Subject Key Identifier", "2.5.29.14"},
        {"X509v3 Key Usage", "2.5.29.15"},
        {"X509v3 Private Key Usage Period", "2.5.29.16"},
        {"X509v3 Subject Alternative Name", "2.5.29.17"},
        {"X509v3 Issuer Alternative Name", "2.5.29.18"},
        {"X509v3 Basic Constraints", "2.5.29.19"},
        {"X509v3 CRL Number", "2.5.29.20"},
        {"X509v3 CRL Reason Code", "2.5.29.21"},
        {"Invalidity Date", "2.5.29.24"},
        {"X509v3 Delta CRL Indicator", "2.5.29.27"},
        {"X509v3 Issuing Distribution Point", "2.5.29.28"},
        {"X509v3 Certificate Issuer", "2.5.29.29"},
        {"X509v3 Name Constraints", "2.5.29.30"},
        {"X509v3 CRL Distribution Points", "2.5.29.31"},
        {"X509v3 Certificate Policies", "2.5.29.32"},
        {"X509v3 Policy Mappings", "2.5.29.33"},
        {"X509v3 Authority Key Identifier", "2.5.29.35"},
        {"X509v3 Policy Constraints", "2.5.29.36"},
        {"X509v3 Extended Key Usage", "2.5.29.37"},
        {"X509v3 Freshest CRL", "2.5.29.46"},
        {"X509v3 Inhibit Any Policy", "2.5.29.54"},
        {"Authority Information Access", "1.3.6.1.5.5.7.1.1"},
        {"Subject Information Access", "1.3.6.1.5.5.7.1.11"},
        {"Netscape Cert Type", "2.16.840.1.113730.1.1"},
        {"Netscape Comment", "2.16.840.1.113730.1.13"},
        {"setCext-hashedRoot", "2.23.42.7.0"},
        {"CT Precertificate SCTs", "1.3.6.1.4.1.11129.2.4.2"},
    };
    return names;
}

const std::map<std::string, std::string>& key_algorithms() {
    static const std::map<std::string, std::string> names = {
        {"rsaEncryption", "1.2.840.113549.1.1.1"},
        {"id-ecPublicKey", "1.2.840.10045.2.1"},
        {"dsaEncryption", "1.2.840.10040.4.1"},
        {"rsassaPss", "1.2.840.113549.1.1.10"},
        {"ED25519", "1.3.101.112"},
        {"ED448", "1.3.101.113"},
    };
    return names;
}

struct ExtensionLine {
    std::string oid;
    bool critical;
};

// The extension headings under the line 'at' (exactly twelve blanks of
// indentation), up to the first line indented by 'stop' blanks or fewer.
std::vector<ExtensionLine> openssl_extensions(const std::vector<std::string>& lines, std::size_t at,
                                              std::size_t stop) {
    std::vector<ExtensionLine> out;
    for (std::size_t i = at + 1; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        std::size_t indent = l.find_first_not_of(' ');
        if (indent == std::string::npos)
            continue;
        if (indent <= stop)
            break;
        if (indent != 12)
            continue;
        std::string t = trim(l);
        bool critical = false;
        const std::string mark = ": critical";
        if (t.size() > mark.size() && t.compare(t.size() - mark.size(), mark.size(), mark) == 0) {
            critical = true;
            t = t.substr(0, t.size() - mark.size());
        } else if (!t.empty() && t.back() == ':') {
            t.pop_back();
        } else {
            continue;
        }
        auto it = extension_names().find(t);
        bool numeric = t.find_first_not_of("0123456789.") == std::string::npos;
        out.push_back({it != extension_names().end() ? it->second
                       : numeric                     ? t
                                                     : "unknown name " + t,
                       critical});
    }
    return out;
}

std::vector<ExtensionLine> our_extensions(const PYXASNx509Extensions& list) {
    std::vector<ExtensionLine> out;
    for (unsigned i = 0; i < list.get_child_count(); ++i) {
        bool critical = false;
        list[i]->critical.get_value(critical);
        out.push_back({oid_text(list[i]->extnID), critical});
    }
    return out;
}

std::string describe(const std::vector<ExtensionLine>& list) {
    std::string out;
    for (const ExtensionLine& e : list) out += e.oid + (e.critical ? " (critical) " : " ");
    return out;
}

std::string first_difference(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    char text[96];
    std::snprintf(text, sizeof text, "lengths %zu and %zu, first difference at byte %zu", a.size(),
                  b.size(), i);
    return text;
}

// A BIT STRING whose last byte is zero or whose unused count is below the
// number of trailing zero bits: a named-bit list that is not in DER form.
bool non_der_named_bits(const std::string& v) {
    if (v.size() < 3 || v[0] != 0x03 || static_cast<unsigned char>(v[1]) != v.size() - 2)
        return false;
    unsigned unused = static_cast<unsigned char>(v[2]);
    unsigned char last = static_cast<unsigned char>(v.back());
    if (last == 0)
        return true;
    unsigned zeros = 0;
    while (!(last & (1u << zeros))) ++zeros;
    return unused < zeros;
}

std::string bit_list(const PYXASNNamedBits& b) {
    std::string out;
    for (unsigned i = 0; i < 64; ++i) {
        bool on = false;
        b.get_bit(i, on);
        if (on)
            out += std::to_string(i) + " ";
    }
    return out;
}

// Counts of extension values decoded, by type.
using Tally = std::map<std::string, int>;

// Every extension of the list whose identifier has a value type here decodes
// into it completely and is written back unchanged.
void check_values(const PYXASNx509Extensions& list, const std::string& label, Tally& tally) {
    for (unsigned i = 0; i < list.get_child_count(); ++i) {
        const PYXASNx509Extension& e = *list[i];
        x509walk::ValueType type = x509walk::value_type(e.extnID);
        if (!type.object)
            continue;
        unsigned char* bytes = nullptr;
        std::uint32_t n = 0;
        ASSERT_EQ(e.extnValue.get_value(bytes, n), 0);
        std::string value(reinterpret_cast<char*>(bytes), n);
        PYXASNCBuffer v(bytes, n);
        int r = type.object->read(v);
        EXPECT_EQ(r, 0) << label << ": " << type.name << " " << hex(value);
        EXPECT_EQ(v.remaining, 0u) << label << ": " << type.name << " " << hex(value);
        if (r != 0)
            continue;
        std::string again = asntest::der(*type.object);
        if (again != value && non_der_named_bits(value)) {
            // Named bits are written in DER form; the certificate itself keeps the bytes.
            PYXASNXKeyUsage original, rewritten;
            EXPECT_EQ(asntest::read_hex(original, hex(value)), 0) << label;
            EXPECT_EQ(asntest::read_hex(rewritten, hex(again)), 0) << label;
            EXPECT_EQ(bit_list(original), bit_list(rewritten)) << label;
            EXPECT_TRUE(non_der_named_bits(value) && !non_der_named_bits(again)) << label;
            ++tally["named bits not in DER form, rewritten in it"];
        } else {
            EXPECT_EQ(again, value) << label << ": " << type.name << " written back differs, "
                                    << first_difference(again, value) << "\n"
                                    << hex(value) << "\n"
                                    << hex(again);
        }
        x509walk::Reader reader;
        type.read(reader, *type.object);
        ++tally[type.name];
    }
}

// Decodes a certificate, compares its fields with openssl's text and writes it back.
void check_certificate(const std::string& der, const std::string& text, const std::string& label,
                       Tally& tally, PYXASNx509Certificate& cert) {
    std::string in = der;
    PYXASNCBuffer v = asntest::view(in);
    ASSERT_EQ(cert.read(v), 0) << label;
    EXPECT_EQ(v.remaining, 0u) << label;
    std::vector<std::string> lines = lines_of(text);
    const PYXASNTBSCertificate& tbs = cert.tbsCertificate;

    PYXASNx509VersionType version = X509_V2;
    EXPECT_EQ(tbs.version.get_value(version), 0) << label;
    std::string shown = field(lines, "Version:");
    EXPECT_EQ(std::to_string(version + 1) + " (0x" + std::to_string(version) + ")", shown) << label;
    EXPECT_EQ(serial_text(tbs.serialNumber), openssl_serial(lines)) << label;
    EXPECT_EQ(name_text(tbs.issuer), field(lines, "Issuer:")) << label;
    EXPECT_EQ(name_text(tbs.subject), field(lines, "Subject:")) << label;
    EXPECT_EQ(time_text(tbs.validity.notBefore), field(lines, "Not Before:")) << label;
    EXPECT_EQ(time_text(tbs.validity.notAfter), field(lines, "Not After :")) << label;
    std::string keyAlgorithm = field(lines, "Public Key Algorithm:");
    auto known = key_algorithms().find(keyAlgorithm);
    EXPECT_EQ(oid_text(tbs.subjectPublicKeyInfo.algorithm.algorithm),
              known != key_algorithms().end() ? known->second : keyAlgorithm)
        << label;

    std::size_t at;
    field(lines, "X509v3 extensions:", 0, &at);
    std::vector<ExtensionLine> expected;
    if (at < lines.size())
        expected = openssl_extensions(lines, at, 4);
    EXPECT_EQ(tbs.extensions.is_present(), !expected.empty()) << label;
    if (tbs.extensions.is_present()) {
        EXPECT_EQ(describe(our_extensions(tbs.extensions.inner)), describe(expected)) << label;
        check_values(tbs.extensions.inner, label, tally);
    }

    std::string again = asntest::der(cert);
    EXPECT_TRUE(again == der) << label << ": written back differs, "
                              << first_difference(again, der);
    x509walk::Reader reader;
    reader.certificate(cert);
}

TEST(AsnX509Interop, SystemBundle) {
    pyxtest::TempDir dir;
    const std::string bundle = "/etc/ssl/certs/ca-certificates.crt";
    ASSERT_TRUE(exists(bundle)) << bundle
                                << " is missing: scripts/bootstrap installs ca-certificates";
    // Split the bundle, then DER and text of each certificate, in one shell.
    std::string script =
        "cd '" + dir.path() +
        "' && awk '/-----BEGIN CERTIFICATE-----/{n++; f=sprintf(\"c%03d.pem\", n)} f{print > f} "
        "/-----END CERTIFICATE-----/{close(f); f=\"\"}' " +
        bundle +
        " && for f in c*.pem; do b=${f%.pem}; "
        "openssl x509 -in $f -outform DER -out $b.der && "
        "openssl x509 -in $f -noout -text -certopt no_sigdump " +
        kNameOpt + " > $b.txt || exit 1; done";
    std::string output;
    ASSERT_EQ(pyxtest::run(script + " 2>&1", &output), 0) << output;

    Tally tally;
    int count = 0;
    // One object for all of them, as a key database load reads them.
    PYXASNx509Certificate cert;
    for (int i = 1;; ++i) {
        char base[16];
        std::snprintf(base, sizeof base, "c%03d", i);
        std::string der = dir.file(std::string(base) + ".der");
        if (!exists(der))
            break;
        std::string text = pyxtest::read_file(dir.file(std::string(base) + ".txt"));
        std::string subject = field(lines_of(text), "Subject:");
        check_certificate(pyxtest::read_file(der), text, std::string(base) + " " + subject, tally,
                          cert);
        ++count;
    }
    EXPECT_GT(count, 50) << "certificates in " << bundle;
    std::string summary;
    for (const auto& t : tally) summary += " " + t.first + ": " + std::to_string(t.second) + ";";
    std::printf("%d certificates;%s\n", count, summary.c_str());
    EXPECT_GT(tally["basic constraints"], 50);
    EXPECT_GT(tally["key usage"], 50);
}

TEST(AsnX509Interop, OldPublicCertificates) {
    pyxtest::TempDir dir;
    Tally tally;
    const char* files[] = {"builtin-ca-01.der", "builtin-ca-07.der", "builtin-ca-09.der",
                           "builtin-ca-12.der"};
    for (const char* f : files) {
        std::string path = pyxtest::source_dir() + "/test/data/" + f;
        std::string text = openssl(dir, "x509 -inform DER -in '" + path +
                                            "' -noout -text -certopt no_sigdump " + kNameOpt);
        PYXASNx509Certificate cert;
        check_certificate(pyxtest::read_file(path), text, f, tally, cert);
    }
    PYXASNx509Certificate v1;
    std::string in = pyxtest::read_file(pyxtest::source_dir() + "/test/data/builtin-ca-01.der");
    PYXASNCBuffer view = asntest::view(in);
    ASSERT_EQ(v1.read(view), 0);
    EXPECT_FALSE(v1.tbsCertificate.version.is_present());
    EXPECT_FALSE(v1.tbsCertificate.extensions.is_present());
    EXPECT_TRUE(v1.signatureAlgorithm.algorithm.is_equal(PYXASNOID::VALUE_MD2WithRSASignature, 7));
    EXPECT_TRUE(v1.signatureAlgorithm.parameters.is_present()) << "NULL parameters";
}

// The extension configuration of the v3 test certificate: every extension
// that has a value type here. OpenSSL has no syntax for the private key
// usage period, so it is given as DER.
const char kExtensions[] = R"([v3]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, digitalSignature, keyCertSign, cRLSign, decipherOnly
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always, issuer:always
certificatePolicies = ia5org, @policy, 1.3.6.1.4.1.99999.2
nameConstraints = critical, permitted;DNS:.example.invalid, permitted;IP:192.0.2.0/255.255.255.0, excluded;email:bad.example.invalid, excluded;dirName:nc_dir
crlDistributionPoints = dp_full, dp_rel
authorityInfoAccess = OCSP;URI:http://ocsp.example.invalid/, caIssuers;URI:http://ca.example.invalid/ca.der
subjectAltName = email:a@example.invalid, DNS:www.example.invalid, URI:http://www.example.invalid/path, IP:192.0.2.1, IP:2001:db8::1, RID:1.2.3.4.5, dirName:alt_dir, otherName:1.2.3.4;UTF8:other
issuerAltName = URI:http://issuer.example.invalid/
policyMappings = 1.3.6.1.4.1.99999.1:1.3.6.1.4.1.99999.3, 1.3.6.1.4.1.99999.2:1.3.6.1.4.1.99999.4
policyConstraints = requireExplicitPolicy:0, inhibitPolicyMapping:1
2.5.29.16 = DER:3022800F32303234303130313030303030305A810F32303334303130313030303030305A

[texts]
certificatePolicies = @pol_bmp, @pol_utf8

[policy]
policyIdentifier = 1.3.6.1.4.1.99999.1
CPS.1 = "http://cps.example.invalid/cps"
userNotice.1 = @notice

[notice]
explicitText = "Explicit notice text"
organization = "Pyx Test Org"
noticeNumbers = 1, 2, 3

[pol_bmp]
policyIdentifier = 1.3.6.1.4.1.99999.5
userNotice.1 = @notice_bmp

[notice_bmp]
explicitText = "BMP:BMP notice"

[pol_utf8]
policyIdentifier = 1.3.6.1.4.1.99999.6
userNotice.1 = @notice_utf8

[notice_utf8]
explicitText = "UTF8:UTF8 notice"

[nc_dir]
O = Excluded Org

[alt_dir]
C = DE
O = Alt Org
CN = alt name

[dp_full]
fullname = URI:http://crl.example.invalid/full.crl
reasons = keyCompromise, CACompromise
CRLissuer = dirName:alt_dir

[dp_rel]
relativename = dp_rdn

[dp_rdn]
CN = crl part
)";

// Makes a key and a request once, then certificates from them.
class GeneratedCertificates : public ::testing::Test {
protected:
    pyxtest::TempDir dir;
    Tally tally;

    void SetUp() override {
        pyxtest::write_file(dir.file("ext.cnf"), kExtensions);
        openssl(dir, "genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out key.pem");
        openssl(dir, "req -new -key key.pem -subj '/C=DE/O=Pyx Test/CN=generated' -out req.pem");
    }

    // Signs the request with its own key; no section gives a v1 certificate.
    void make(const std::string& name, const std::string& section, PYXASNx509Certificate& cert) {
        std::string ext = section.empty() ? "" : " -extfile ext.cnf -extensions " + section;
        openssl(dir, "x509 -req -in req.pem -signkey key.pem -days 30 -set_serial 0x" +
                         std::string("8123456789ABCDEF01") + ext + " -outform DER -out " + name);
        std::string text = openssl(
            dir, "x509 -inform DER -in " + name + " -noout -text -certopt no_sigdump " + kNameOpt);
        check_certificate(pyxtest::read_file(dir.file(name)), text, name, tally, cert);
    }
};

// The extension of the certificate with that identifier, decoded into T.
template <class T>
bool extension_value(const PYXASNx509Certificate& cert, const std::uint32_t* id, unsigned n, T& out,
                     bool* critical = nullptr) {
    const PYXASNx509Extensions& list = cert.tbsCertificate.extensions.inner;
    for (unsigned i = 0; i < list.get_child_count(); ++i) {
        if (!list[i]->extnID.is_equal(id, n))
            continue;
        if (critical)
            list[i]->critical.get_value(*critical);
        unsigned char* bytes;
        std::uint32_t len;
        list[i]->extnValue.get_value(bytes, len);
        PYXASNCBuffer v(bytes, len);
        return out.read(v) == 0;
    }
    return false;
}

std::string ia5(const PYXASNCharString& s) {
    PYXASNBuffer out;
    if (s.get_value_IA5(out) != 0)
        return "no IA5 form";
    return buffer_text(out);
}

TEST_F(GeneratedCertificates, VersionOne) {
    PYXASNx509Certificate cert;
    make("v1.der", "", cert);
    EXPECT_FALSE(cert.tbsCertificate.version.is_present());
    EXPECT_FALSE(cert.tbsCertificate.extensions.is_present());
    EXPECT_EQ(serial_text(cert.tbsCertificate.serialNumber), "8123456789abcdef01");
    EXPECT_EQ(PYXASNx500Name::compare(cert.tbsCertificate.issuer, cert.tbsCertificate.subject), 0);
}

TEST_F(GeneratedCertificates, EveryExtension) {
    PYXASNx509Certificate cert;
    make("v3.der", "v3", cert);
    const PYXASNTBSCertificate& tbs = cert.tbsCertificate;
    PYXASNx509VersionType version;
    ASSERT_EQ(tbs.version.get_value(version), 0);
    EXPECT_EQ(version, X509_V3);
    EXPECT_EQ(tally["named bits not in DER form, rewritten in it"], 0);

    PYXASNXBasicConstraints bc;
    bool critical = false;
    ASSERT_TRUE(extension_value(cert, PYXASNOID::VALUE_BasicConstraints, 4, bc, &critical));
    EXPECT_TRUE(critical);
    bool ca = false;
    bc.cA.get_value(ca);
    EXPECT_TRUE(ca);
    std::int32_t pathLen = -1;
    EXPECT_EQ(bc.pathLenConstraint.get_value(pathLen), 0);
    EXPECT_EQ(pathLen, 0);

    PYXASNXKeyUsage ku;
    ASSERT_TRUE(extension_value(cert, PYXASNOID::VALUE_KeyUsage, 4, ku));
    std::int32_t usage = 0;
    EXPECT_EQ(ku.get_value(usage), 0);
    EXPECT_EQ(usage, 0x001 | 0x020 | 0x040 | 0x100);

    PYXASNSequenceOf<PYXASNPolicyInformation> policies;
    ASSERT_TRUE(extension_value(cert, PYXASNOID::VALUE_CertificatePolicies, 4, policies));
    ASSERT_EQ(policies.get_child_count(), 2u);
    EXPECT_EQ(oid_text(policies[0]->policyIdentifier), "1.3.6.1.4.1.99999.1");
    ASSERT_EQ(policies[0]->policyQualifiers.get_child_count(), 2u);
    const PYXASNPolicyQualifier& cps = policies[0]->policyQualifiers[0]->qualifier;
    EXPECT_EQ(cps.selected(), PYXASNPolicyQualifier::CPS_URI);
    EXPECT_EQ(ia5(cps.cPSuri), "http://cps.example.invalid/cps");
    const PYXASNPolicyQualifier& notice = policies[0]->policyQualifiers[1]->qualifier;
    ASSERT_EQ(notice.selected(), PYXASNPolicyQualifier::USER_NOTICE);
    EXPECT_EQ(ia5(notice.userNotice.noticeRef.organization), "Pyx Test Org");
    EXPECT_EQ(notice.userNotice.noticeRef.noticeNumbers.get_child_count(), 3u);
    EXPECT_EQ(ia5(notice.userNotice.explicitText), "Explicit notice text");
    EXPECT_FALSE(policies[1]->policyQualifiers.is_present());

    PYXASNXNameConstraints nc;
    ASSERT_TRUE(extension_value(cert, PYXASNOID::VALUE_NameConstraints, 4, nc, &critical));
    EXPECT_TRUE(critical);
    ASSERT_EQ(nc.permittedSubtrees.inner.get_child_count(), 2u);
    ASSERT_EQ(nc.excludedSubtrees.inner.get_child_count(), 2u);
    EXPECT_EQ(ia5(nc.permittedSubtrees.inner[0]->base.dNSName.inner), ".example.invalid");
    EXPECT_EQ(hex(asntest::der(nc.permittedSubtrees.inner[1]->base.iPAddress.inner)),
              "04 08 C0 00 02 00 FF FF FF 00");
    EXPECT_EQ(nc.excludedSubtrees.inner[0]->base.selected(), PYXASNGeneralName::RFC822_NAME);
    EXPECT_EQ(nc.excludedSubtrees.inner[1]->base.selected(), PYXASNGeneralName::DIRECTORY_NAME);

    PYXASNSequenceOf<PYXASNDistributionPoint> points;
    ASSERT_TRUE(extension_value(cert, PYXASNOID::VALUE_CRLDistributionPoints, 4, points));
    ASSERT_EQ(points.get_child_count(), 2u);
    const PYXASNDistributionPoint& full = *points[0];
    ASSERT_EQ(full.distributionPoint.inner.selected(), PYXASNDistributionPointName::FULL_NAME);
    EXPECT_EQ(ia5(full.distributionPoint.inner.fullName.inner[0]->uniformResourceIdentifier.inner),
              "http://crl.example.invalid/full.crl");
    std::int32_t reasons = 0;
    EXPECT_EQ(full.reasons.inner.get_value(reasons), 0);
    EXPECT_EQ(reasons, 0x02 | 0x04);
    ASSERT_EQ(full.cRLIssuer.inner.get_child_count(), 1u);
    const PYXASNDistributionPoint& relative = *points[1];
    EXPECT_EQ(relative.distributionPoint.inner.selected(),
              PYXASNDistributionPointName::NAME_RELATIVE_TO_CRL_ISSUER);
    std::string point = asntest::der(relative);
    ASSERT_GT(point.size(), 4u);
    EXPECT_EQ(hex(std::string(1, point[2]) + point[4]), "A0 A1") << "[0] EXPLICIT around [1]";
    std::string fullPoint = asntest::der(full);
    EXPECT_EQ(hex(std::string(1, fullPoint[2]) + fullPoint[4]), "A0 A0") << "[0] around [0]";
    EXPECT_FALSE(relative.cRLIssuer.is_present());

    PYXASNSequenceOf<PYXASNAccessDescription> aia;
    ASSERT_TRUE(extension_value(cert, PYXASNOID::VALUE_AuthorityInfoAccess, 9, aia));
    ASSERT_EQ(aia.get_child_count(), 2u);
    EXPECT_EQ(oid_text(aia[0]->accessMethod), "1.3.6.1.5.5.7.48.1");
    EXPECT_EQ(oid_text(aia[1]->accessMethod), "1.3.6.1.5.5.7.48.2");
    EXPECT_EQ(ia5(aia[1]->accessLocation.uniformResourceIdentifier.inner),
              "http://ca.example.invalid/ca.der");

    PYXASNSequenceOf<PYXASNGeneralName> san;
    ASSERT_TRUE(extension_value(cert, PYXASNOID::VALUE_SubjectAlternativeName, 4, san));
    ASSERT_EQ(san.get_child_count(), 8u);
    const int selected[] = {1, 2, 5, 6, 6, 7, 3, 0};
    for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(san[i]->selected(), selected[i]) << "name " << i;
    EXPECT_EQ(ia5(san[0]->rfc822Name.inner), "a@example.invalid");
    EXPECT_EQ(ia5(san[1]->dNSName.inner), "www.example.invalid");
    EXPECT_EQ(ia5(san[2]->uniformResourceIdentifier.inner), "http://www.example.invalid/path");
    EXPECT_EQ(hex(asntest::der(san[3]->iPAddress.inner)), "04 04 C0 00 02 01");
    EXPECT_EQ(hex(asntest::der(san[4]->iPAddress.inner)),
              "04 10 20 01 0D B8 00 00 00 00 00 00 00 00 00 00 00 01");
    EXPECT_EQ(oid_text(san[5]->registeredID.inner), "1.2.3.4.5");
    EXPECT_EQ(oid_text(san[7]->otherName.inner.typeID), "1.2.3.4");
    // The same directory name is the CRL issuer of the first distribution point.
    EXPECT_EQ(PYXASNGeneralName::compare(*san[6], *full.cRLIssuer.inner[0]), 0);
    EXPECT_EQ(PYXASNGeneralName::compare(*san[6], full.cRLIssuer.inner[0]->directoryName.inner), 0);
    EXPECT_LT(PYXASNGeneralName::compare(*san[1], tbs.subject), 0);

    PYXASNXAuthorityKeyID aki;
    ASSERT_TRUE(extension_value(cert, PYXASNOID::VALUE_AuthorityKeyIdentifier, 4, aki));
    ASSERT_EQ(aki.authorityCertIssuer.inner.get_child_count(), 1u);
    EXPECT_EQ(PYXASNGeneralName::compare(*aki.authorityCertIssuer.inner[0], tbs.issuer), 0);
    EXPECT_EQ(asntest::der(aki.authorityCertSerialNumber.inner), asntest::der(tbs.serialNumber));
    PYXASNOctetString ski;
    ASSERT_TRUE(extension_value(cert, PYXASNOID::VALUE_SubjectKeyIdentifier, 4, ski));
    EXPECT_EQ(asntest::der(aki.keyIdentifier.inner), asntest::der(ski));

    PYXASNSequenceOf<PYXASNPolicyMapping> mappings;
    ASSERT_TRUE(extension_value(cert, PYXASNOID::VALUE_PolicyMappings, 4, mappings));
    ASSERT_EQ(mappings.get_child_count(), 2u);
    EXPECT_EQ(oid_text(mappings[1]->subjectDomainPolicy), "1.3.6.1.4.1.99999.4");

    PYXASNXPolicyConstraints pc;
    ASSERT_TRUE(extension_value(cert, PYXASNOID::VALUE_PolicyConstraints, 4, pc));
    std::int32_t require = -1, inhibit = -1;
    EXPECT_EQ(pc.requireExplicitPolicy.inner.get_value(require), 0);
    EXPECT_EQ(pc.inhibitPolicyMapping.inner.get_value(inhibit), 0);
    EXPECT_EQ(require, 0);
    EXPECT_EQ(inhibit, 1);

    PYXASNXPrivateKeyUsagePeriod pkup;
    ASSERT_TRUE(extension_value(cert, PYXASNOID::VALUE_PrivateKeyUsagePeriod, 4, pkup));
    unsigned y, mo, d, h, mi, sec, ms;
    int zh, zm;
    EXPECT_EQ(pkup.notAfter.inner.get_value(y, mo, d, h, mi, sec, ms, zh, zm), 0);
    EXPECT_EQ(y, 2034u);

    PYXASNSequenceOf<PYXASNGeneralName> ian;
    ASSERT_TRUE(extension_value(cert, PYXASNOID::VALUE_IssuerAlternativeName, 4, ian));
    EXPECT_EQ(ian[0]->selected(), PYXASNGeneralName::URI);

    for (const char* type :
         {"authority key identifier", "key usage", "private key usage period",
          "subject alternative name", "issuer alternative name", "basic constraints",
          "certificate policies", "policy mappings", "name constraints", "policy constraints",
          "CRL distribution points", "authority information access"}) {
        EXPECT_EQ(tally[type], 1) << type;
    }
}

// Explicit texts in BMPString and UTF8String are read and written back.
TEST_F(GeneratedCertificates, NoticeTextTypes) {
    PYXASNx509Certificate cert;
    make("texts.der", "texts", cert);
    PYXASNSequenceOf<PYXASNPolicyInformation> policies;
    ASSERT_TRUE(extension_value(cert, PYXASNOID::VALUE_CertificatePolicies, 4, policies));
    ASSERT_EQ(policies.get_child_count(), 2u);
    const PYXASNDisplayText& bmp =
        policies[0]->policyQualifiers[0]->qualifier.userNotice.explicitText;
    const PYXASNDisplayText& utf8 =
        policies[1]->policyQualifiers[0]->qualifier.userNotice.explicitText;
    EXPECT_EQ(bmp.get_codeset(), 30u);
    EXPECT_EQ(utf8.get_codeset(), 12u);
    EXPECT_EQ(ia5(utf8), "UTF8 notice");
    EXPECT_EQ(tally["certificate policies"], 1);
}

// A CA made by openssl req, its configuration for `openssl ca -gencrl`, and
// an index of revoked serial numbers.
class GeneratedCRLs : public ::testing::Test {
protected:
    pyxtest::TempDir dir;

    void SetUp() override {
        openssl(dir,
                "req -x509 -newkey rsa:1024 -nodes -keyout cakey.pem -subj "
                "'/C=DE/O=Pyx Test/CN=Test CA' -days 30 -out ca.pem");
        pyxtest::write_file(dir.file("ca.cnf"), R"([ca]
default_ca = v2
[v2]
database = index.txt
certificate = ca.pem
private_key = cakey.pem
default_md = sha256
default_crl_days = 30
crlnumber = crlnumber
crl_extensions = crl_ext
[v1]
database = index.txt
certificate = ca.pem
private_key = cakey.pem
default_md = sha256
default_crl_days = 30
[crl_ext]
issuingDistributionPoint = critical, @idp
authorityKeyIdentifier = keyid:always
[idp]
fullname = URI:http://crl.example.invalid/idp.crl
indirectCRL = TRUE
onlysomereasons = keyCompromise, superseded
)");
        pyxtest::write_file(dir.file("crlnumber"), "1000\n");
    }

    // Writes the index, generates the CRL with the CA section and checks it.
    void make(const std::string& index, const std::string& section, PYXASNCertificateList& crl) {
        pyxtest::write_file(dir.file("index.txt"), index);
        openssl(dir, "ca -config ca.cnf -name " + section + " -gencrl -out crl.pem");
        openssl(dir, "crl -in crl.pem -outform DER -out crl.der");
        std::string text = openssl(dir, std::string("crl -in crl.pem -noout -text ") + kNameOpt);
        check(pyxtest::read_file(dir.file("crl.der")), text, crl);
    }

    void check(const std::string& der, const std::string& text, PYXASNCertificateList& crl) {
        std::string in = der;
        PYXASNCBuffer v = asntest::view(in);
        ASSERT_EQ(crl.read(v), 0) << text;
        EXPECT_EQ(v.remaining, 0u);
        std::vector<std::string> lines = lines_of(text);
        const PYXASNTBSCertList& tbs = crl.tbsCertList;
        std::int32_t version = 0;
        if (tbs.version.is_present()) {
            EXPECT_EQ(tbs.version.get_value(version), 0);
        }
        EXPECT_EQ(field(lines, "Version"),
                  std::to_string(version + 1) + " (0x" + std::to_string(version) + ")");
        EXPECT_EQ(name_text(tbs.issuer), field(lines, "Issuer:"));
        EXPECT_EQ(time_text(tbs.thisUpdate), field(lines, "Last Update:"));
        EXPECT_EQ(tbs.nextUpdate.is_present() ? time_text(tbs.nextUpdate) : "NONE",
                  field(lines, "Next Update:"));

        std::size_t at;
        field(lines, "CRL extensions:", 0, &at);
        std::vector<ExtensionLine> expected;
        if (at < lines.size())
            expected = openssl_extensions(lines, at, 0);
        EXPECT_EQ(tbs.crlExtensions.is_present(), !expected.empty());
        Tally tally;
        if (tbs.crlExtensions.is_present()) {
            EXPECT_EQ(describe(our_extensions(tbs.crlExtensions.inner)), describe(expected));
            check_values(tbs.crlExtensions.inner, "CRL", tally);
        }

        // Entries: serial, date and entry extensions in order.
        std::size_t entry = 0;
        const PYXASNRevokedCertificates& list = tbs.revokedCertificates;
        unsigned count = list.is_present() ? list.get_child_count() : 0;
        unsigned seen = 0;
        for (;; ++seen) {
            std::string serial = field(lines, "Serial Number:", entry, &entry);
            if (entry == lines.size())
                break;
            ASSERT_LT(seen, count) << "more entries shown than read";
            const PYXASNRevokedCertificate& r = *list[seen];
            bool negative = serial[0] == '-';
            EXPECT_EQ(serial_text(r.userCertificate), normal_hex(serial, negative));
            std::size_t dateAt;
            EXPECT_EQ(time_text(r.revocationDate),
                      field(lines, "Revocation Date:", entry, &dateAt));
            std::size_t next;
            field(lines, "Serial Number:", entry + 1, &next);
            std::size_t extAt;
            field(lines, "CRL entry extensions:", entry, &extAt);
            std::vector<ExtensionLine> entryExpected;
            if (extAt < next)
                entryExpected = openssl_extensions(lines, extAt, 4);
            EXPECT_EQ(r.crlEntryExtensions.is_present(), !entryExpected.empty());
            if (r.crlEntryExtensions.is_present()) {
                EXPECT_EQ(describe(our_extensions(r.crlEntryExtensions)), describe(entryExpected));
            }
            ++entry;
        }
        EXPECT_EQ(seen, count);
        EXPECT_TRUE(asntest::der(crl) == der)
            << "written back differs, " << first_difference(asntest::der(crl), der);
        x509walk::Reader reader;
        reader.crl(crl);
    }
};

const char kRevokedWithReasons[] =
    "R\t301231000000Z\t240102030405Z,keyCompromise\t01\tunknown\t/CN=one\n"
    "R\t301231000000Z\t240103000000Z,superseded\t0A\tunknown\t/CN=two\n"
    "R\t301231000000Z\t240104000000Z\t0123456789ABCDEF0123\tunknown\t/CN=three\n"
    "V\t301231000000Z\t\t05\tunknown\t/CN=valid\n";

const char kRevokedPlain[] =
    "R\t301231000000Z\t240102030405Z\t01\tunknown\t/CN=one\n"
    "R\t301231000000Z\t240103000000Z\t80\tunknown\t/CN=two\n";

TEST_F(GeneratedCRLs, VersionOne) {
    PYXASNCertificateList crl;
    make(kRevokedPlain, "v1", crl);
    EXPECT_FALSE(crl.tbsCertList.version.is_present());
    std::int32_t v;
    EXPECT_EQ(crl.tbsCertList.version.get_value(v), ASN_VALUE_NOT_SET);
    EXPECT_FALSE(crl.tbsCertList.crlExtensions.is_present());
    ASSERT_EQ(crl.tbsCertList.revokedCertificates.get_child_count(), 2u);
    EXPECT_EQ(serial_text(crl.tbsCertList.revokedCertificates[1]->userCertificate), "80");

    PYXASNCertificateList empty;
    make("", "v1", empty);
    EXPECT_FALSE(empty.tbsCertList.revokedCertificates.is_present());
}

TEST_F(GeneratedCRLs, VersionTwoWithReasonsAndIssuingPoint) {
    PYXASNCertificateList crl;
    make(kRevokedWithReasons, "v2", crl);
    const PYXASNTBSCertList& tbs = crl.tbsCertList;
    std::int32_t version = 0;
    EXPECT_EQ(tbs.version.get_value(version), 0);
    EXPECT_EQ(version, 1);
    ASSERT_EQ(tbs.revokedCertificates.get_child_count(), 3u);

    const std::uint32_t reasonCode[] = {2, 5, 29, 21};
    const std::int32_t reasons[] = {1, 4};
    for (unsigned i = 0; i < 2; ++i) {
        const PYXASNx509Extensions& ext = tbs.revokedCertificates[i]->crlEntryExtensions;
        ASSERT_EQ(ext.get_child_count(), 1u);
        EXPECT_TRUE(ext[0]->extnID.is_equal(reasonCode, 4));
        PYXASNEnumerated reason;
        unsigned char* bytes;
        std::uint32_t n;
        ext[0]->extnValue.get_value(bytes, n);
        PYXASNCBuffer v(bytes, n);
        ASSERT_EQ(reason.read(v), 0);
        std::int32_t code = -1;
        reason.get_value(code);
        EXPECT_EQ(code, reasons[i]);
    }
    EXPECT_FALSE(tbs.revokedCertificates[2]->crlEntryExtensions.is_present());
    EXPECT_EQ(serial_text(tbs.revokedCertificates[2]->userCertificate), "123456789abcdef0123");

    const PYXASNx509Extensions& ext = tbs.crlExtensions.inner;
    bool found = false;
    for (unsigned i = 0; i < ext.get_child_count(); ++i) {
        if (ext[i]->extnID.is_equal(PYXASNOID::VALUE_CRLNumber, 4)) {
            PYXASNInteger number;
            unsigned char* bytes;
            std::uint32_t n;
            ext[i]->extnValue.get_value(bytes, n);
            PYXASNCBuffer v(bytes, n);
            ASSERT_EQ(number.read(v), 0);
            std::int32_t value = 0;
            number.get_value(value);
            EXPECT_EQ(value, 0x1000);
        }
        if (!ext[i]->extnID.is_equal(PYXASNOID::VALUE_IssuingDistributionPoint, 4))
            continue;
        found = true;
        bool critical = false;
        ext[i]->critical.get_value(critical);
        EXPECT_TRUE(critical);
        unsigned char* bytes;
        std::uint32_t n;
        ext[i]->extnValue.get_value(bytes, n);
        std::string value(reinterpret_cast<char*>(bytes), n);
        PYXASNXIssuingDistributionPoint idp;
        PYXASNCBuffer v(bytes, n);
        ASSERT_EQ(idp.read(v), 0);
        bool indirect = false, user = true;
        EXPECT_EQ(idp.indirectCRL.inner.get_value(indirect), 0);
        EXPECT_TRUE(indirect);
        idp.onlyContainsUserCerts.inner.get_value(user);
        EXPECT_FALSE(user);
        std::int32_t some = 0;
        EXPECT_EQ(idp.onlySomeReasons.inner.get_value(some), 0);
        EXPECT_EQ(some, 0x02 | 0x10);
        std::string written = hex(asntest::der(idp));
        EXPECT_EQ(written, hex(value));
        EXPECT_NE(written.find("84 01 FF"), std::string::npos) << written;
    }
    EXPECT_TRUE(found);
}

}  // namespace
