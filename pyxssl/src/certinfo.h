// The certificate-information elements of one certificate: built once from
// its DER, in id order, one element per attribute value; the element values
// live as long as the object.
#ifndef CERTINFO_H
#define CERTINFO_H

#include <deque>
#include <string>
#include <vector>

#include "pyxtlsapi.h"

class TLSCertInfo {
public:
    // 0, or 10 when the DER is not a certificate.
    int build(const unsigned char* der, std::size_t length);

    pyx_cert_info_element* elements() { return m_elements.empty() ? nullptr : m_elements.data(); }
    int count() const { return static_cast<int>(m_elements.size()); }

private:
    void add(int id, std::string value);

    std::deque<std::string> m_values;  // stable addresses for the elements
    std::vector<pyx_cert_info_element> m_elements;
};

namespace certinfo {

// One line of Base64, no line breaks.
std::string base64(const std::string& bytes);
// Lower-case hex bytes joined by ":".
std::string hexJoined(const std::string& bytes);
// The text of a directory string's DER (UTF-8 for BMP and universal strings);
// false for anything that is no string.
bool directoryString(const std::string& der, std::string& text);

}  // namespace certinfo

#endif
