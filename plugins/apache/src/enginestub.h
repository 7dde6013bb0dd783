// The parts of turning a request into a stub that read the client's text:
// the header table, the Content-Length header and the client certificate's
// Base64 body. Free of the server's other functions (pools and tables only),
// so that a fuzzer drives exactly this code.
#ifndef ENGINESTUB_H
#define ENGINESTUB_H

#include "alloc.h"

namespace enginelink {

// The value of a Content-Length header made of digits and white space only;
// 0 otherwise, with *invalid set.
long header_content_length(const char* header, bool* invalid);

// Pool copies of the names, lower-cased; the values are the table's own.
// The count, 0 with null arrays for an empty table or without memory.
int copy_headers(pool* p, const table* headers, const char*** names, const char*** values);

enum CertResult { kCertOk, kCertNone, kCertNoMemory, kCertBadText };

// The DER of a certificate body cut after length_text characters when that
// is given (a value below 1 cuts it to nothing); *decode_rc is the decoder's
// result when the text does not decode.
CertResult decode_client_cert(pool* p, const char* body, const char* length_text,
                              const unsigned char** der, int* der_length, int* decode_rc);

}  // namespace enginelink

#endif
