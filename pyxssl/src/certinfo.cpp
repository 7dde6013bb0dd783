// Certificate-information elements (certinfo.h).
#include "certinfo.h"

#include <memory>

#include "asnx509certificate.h"
#include "pyxasnutility.h"
#include "pyxbuffer.h"
#include "pyxexception.h"

namespace {

std::string bytesOf(const PYXBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength());
}

// The content octets of one DER element; false when malformed.
bool contentOf(const std::string& der, unsigned char& tag, std::string& content) {
    if (der.size() < 2)
        return false;
    tag = static_cast<unsigned char>(der[0]);
    std::size_t pos = 1;
    std::size_t len = static_cast<unsigned char>(der[pos++]);
    if (len & 0x80) {
        std::size_t n = len & 0x7F;
        if (n == 0 || n > 4 || pos + n > der.size())
            return false;
        len = 0;
        for (std::size_t i = 0; i < n; ++i)
            len = (len << 8) | static_cast<unsigned char>(der[pos++]);
    }
    if (len != der.size() - pos)
        return false;
    content = der.substr(pos);
    return true;
}

void appendUTF8(std::string& out, std::uint32_t c) {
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
        if (content.size() % 2)
            return false;
        for (std::size_t i = 0; i < content.size(); i += 2)
            appendUTF8(text, (static_cast<unsigned char>(content[i]) << 8) |
                                 static_cast<unsigned char>(content[i + 1]));
        return true;
    case 0x1C:  // UniversalString
        if (content.size() % 4)
            return false;
        for (std::size_t i = 0; i < content.size(); i += 4) {
            std::uint32_t c = 0;
            for (int k = 0; k < 4; ++k)
                c = (c << 8) | static_cast<unsigned char>(content[i + k]);
            if (c > 0x10FFFF)
                return false;
            appendUTF8(text, c);
        }
        return true;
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
