// Fake basic authentication: the client certificate's subject name presented
// to the stock basic authentication as "<DN>:<password>", and the check that
// keeps a client without a certificate from sending those credentials
// itself. Free of the server's functions.
#ifndef SSLFAKEAUTH_H
#define SSLFAKEAUTH_H

#include <cstddef>

namespace modsecure {

// The length of the Base64 text of n bytes (RFC 2045 alphabet, "=" padding,
// no line breaks), without the terminating NUL.
size_t fake_base64_length(size_t n);

// Writes the Base64 text of the bytes and a NUL into out, which holds
// fake_base64_length(n) + 1 bytes; every byte counts as an unsigned octet.
void fake_base64_encode(const unsigned char* bytes, size_t n, char* out);

// The size of the header value "Basic " + Base64("<dn>:<password>"), with NUL.
size_t fake_header_size(const char* dn, const char* password);

// Writes that value into out (fake_header_size bytes). The plain text is
// built in scratch (strlen(dn) + 1 + strlen(password) bytes) and wiped.
void fake_header_write(const char* dn, const char* password, char* scratch, char* out);

// Whether an Authorization value, read the way the stock basic
// authentication reads it (scheme "Basic" without case, the Base64 text up
// to its first character outside the alphabet, the password after the first
// ":"), carries exactly this password.
bool basic_carries_password(const char* authorization, const char* password);

}  // namespace modsecure

#endif
