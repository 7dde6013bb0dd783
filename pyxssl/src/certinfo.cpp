// Certificate-information elements (certinfo.h).
#include "certinfo.h"

#include <memory>

#include "asnconverters.h"
#include "asnx509certificate.h"
#include "pyxasnutility.h"
#include "pyxbuffer.h"
#include "pyxder.h"
#include "pyxexception.h"

namespace {

std::string bytesOf(const PYXBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength());
}

// The content octets of the one DER element that der holds; false when
// malformed.
bool contentOf(const std::string& der, unsigned char& tag, std::string& content) {
    PYXDERReader all(reinterpret_cast<const unsigned char*>(der.data()), der.size(),
                     kPYXDERUpTo4Bytes),
        body;
    if (!all.nextAny(tag, body) || !all.done())
        return false;
    content.assign(reinterpret_cast<const char*>(body.data()), body.size());
    return true;
}

// BMP or Universal units as UTF-8, through the toolkit's converter.
bool utf8Of(int (*convert)(const PYXASNCBuffer&, PYXASNBuffer&), const std::string& units,
            std::string& text) {
    PYXASNCBuffer in(reinterpret_cast<unsigned char*>(const_cast<char*>(units.data())),
                     static_cast<std::uint32_t>(units.size()));
    PYXASNBuffer out;
    if (convert(in, out) != 0)
        return false;
    text.assign(reinterpret_cast<const char*>(out.current), out.remaining);
    return true;
}

struct NameAttribute {
    int offset;  // from the name's first id
    unsigned char oid[9];
    unsigned char oidLength;
};
const NameAttribute kAttributes[] = {
    {0, {0x55, 0x04, 0x03}, 3},                                        // CN
    {1, {0x55, 0x04, 0x07}, 3},                                        // L
    {2, {0x55, 0x04, 0x08}, 3},                                        // ST
    {3, {0x55, 0x04, 0x06}, 3},                                        // C
    {4, {0x55, 0x04, 0x0A}, 3},                                        // O
    {5, {0x55, 0x04, 0x0B}, 3},                                        // OU
    {8, {0x55, 0x04, 0x11}, 3},                                        // postalCode
    {9, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x01}, 9},  // emailAddress
};

}  // namespace

namespace certinfo {

std::string base64(const std::string& bytes) {
    static const char digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 2]);
        out += digits[(v >> 18) & 0x3F];
        out += digits[(v >> 12) & 0x3F];
        out += i + 1 < bytes.size() ? digits[(v >> 6) & 0x3F] : '=';
        out += i + 2 < bytes.size() ? digits[v & 0x3F] : '=';
    }
    return out;
}

std::string hexJoined(const std::string& bytes) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            out += ':';
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        out += hex[c >> 4];
        out += hex[c & 0x0F];
    }
    return out;
}

bool directoryString(const std::string& der, std::string& text) {
    unsigned char tag = 0;
    std::string content;
    if (!contentOf(der, tag, content))
        return false;
    text.clear();
    switch (tag) {
    case 0x0C:  // UTF8String
    case 0x13:  // PrintableString
    case 0x14:  // TeletexString
    case 0x16:  // IA5String
    case 0x1A:  // VisibleString
        text = content;
        return true;
    case 0x1E:  // BMPString
        return utf8Of(pyxasn_BMP2UTF8, content, text);
    case 0x1C:  // UniversalString, within Unicode's range
        for (std::size_t i = 0; i + 4 <= content.size(); i += 4)
            if (content[i] != 0 || static_cast<unsigned char>(content[i + 1]) > 0x10)
                return false;
        return utf8Of(pyxasn_U2UTF8, content, text);
    default:
        return false;
    }
}

}  // namespace certinfo

void TLSCertInfo::add(int id, std::string value) {
    m_values.push_back(std::move(value));
    const std::string& v = m_values.back();
    m_elements.push_back({id, v.c_str(), static_cast<int>(v.size())});
}

int TLSCertInfo::build(const unsigned char* der, std::size_t length) {
    m_elements.clear();
    m_values.clear();
    if (!der || length == 0 || length > 0x7FFFFFFF)
        return PYX_ERROR_ASN;
    try {
        auto cert = std::make_unique<PYXASNx509Certificate>();
        PYXBuffer input(static_cast<unsigned>(length), der);
        PYXASNUtility::setDEREncoding(input.get(), *cert);
        std::string body = bytesOf(PYXASNUtility::getDEREncoding(*cert));
        unsigned char tag = 0;
        std::string serial;
        if (!contentOf(bytesOf(PYXASNUtility::getDEREncoding(cert->tbsCertificate.serialNumber)),
                       tag, serial))
            return PYX_ERROR_ASN;
        struct Part {
            int first;
            const PYXASNx500Name* name;
        } parts[] = {{PYX_CERT_CN, &cert->tbsCertificate.subject},
                     {PYX_CERT_ICN, &cert->tbsCertificate.issuer}};
        // Every value first, then the elements in id order.
        std::vector<std::pair<int, std::string>> found;
        for (const Part& p : parts) {
            for (unsigned r = 0; r < p.name->get_child_count(); ++r) {
                const PYXASNRDN* rdn = (*p.name)[r];
                for (unsigned a = 0; a < rdn->get_child_count(); ++a) {
                    const PYXASNAVA* ava = (*rdn)[a];
                    std::string oid;
                    if (!contentOf(bytesOf(PYXASNUtility::getDEREncoding(ava->type)), tag, oid))
                        return PYX_ERROR_ASN;
                    for (const NameAttribute& at : kAttributes) {
                        if (oid.size() != at.oidLength ||
                            oid.compare(0, oid.size(), reinterpret_cast<const char*>(at.oid),
                                        at.oidLength) != 0)
                            continue;
                        std::string text;
                        if (!certinfo::directoryString(
                                bytesOf(PYXASNUtility::getDEREncoding(ava->value)), text))
                            return PYX_ERROR_ASN;
                        found.emplace_back(p.first + at.offset, std::move(text));
                    }
                }
            }
            PYXString dn = PYXASNUtility::getRFC2253String(*p.name, false);
            found.emplace_back(p.first + 6, std::string(dn.c_str(), dn.length()));
            found.emplace_back(p.first + 7, bytesOf(PYXASNUtility::getDEREncoding(*p.name)));
        }
        add(PYX_CERT_BODY_DER, body);
        add(PYX_CERT_BODY_BASE64, certinfo::base64(body));
        add(PYX_CERT_SERIALNUM, certinfo::hexJoined(serial));
        for (int id = PYX_CERT_CN; id <= PYX_CERT_IEMAIL; ++id)
            for (auto& f : found)
                if (f.first == id)
                    add(id, std::move(f.second));
        return PYX_OK;
    } catch (const PYXException&) {
        m_elements.clear();
        m_values.clear();
        return PYX_ERROR_ASN;
    }
}
