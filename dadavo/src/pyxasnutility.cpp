// The ASN.1 utility functions.
#include "pyxasnutility.h"

#include <cerrno>
#include <cstdio>
#include <new>

#include "pyxexception.h"
#include "pyxsystem.h"
#include "pyxtrace.h"

namespace {

// Where the system fixes the source and line of an exception.
const char* const kSource = "pyxasnutility";
const int kLineGetDEREncoding = 67;
const int kLineSetDEREncoding = 85;
const int kLineFopen = 101;
const int kLineSetASNInteger = 339;
const int kLineSetASNBitString = 356;
const int kLineSetASNOctetString = 373;

}  // namespace

PYXBuffer PYXASNUtility::getDEREncoding(const PYXASNObject& o) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_ASN, "getDEREncoding");
    PYXASNBuffer* der = new (std::nothrow) PYXASNBuffer(PYXASN_ORDINARY);
    if (!der)
        throw PYXBadAlloc();
    int r;
    try {
        r = o.write(*der);
    } catch (...) {
        delete der;
        throw;
    }
    if (r != 0) {
        delete der;
        throw PYXASNException(kSource, kLineGetDEREncoding, r, "");
    }
    return PYXBuffer(der);
}

void PYXASNUtility::setDEREncoding(const PYXASNCBuffer& der, PYXASNObject& o) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_ASN, "setDEREncoding");
    PYXASNCBuffer view(der);
    int r = o.read(view);
    if (r != 0)
        throw PYXASNException(kSource, kLineSetDEREncoding, r, "");
}

PYXASNObject& PYXASNUtility::asncpy(PYXASNObject& dst, const PYXASNObject& src) {
    setDEREncoding(getDEREncoding(src).get(), dst);
    return dst;
}

void PYXASNUtility::writeDEREncodingToFile(const PYXString& path, const PYXASNCBuffer& der) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_ASN, "writeDEREncodingToFile");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw PYXException(kSource, kLineFopen, PYX_ERR_INVALID_RETURN_VALUE, "fopen", errno);
    std::size_t n = der.remaining;
    std::size_t written = n == 0 ? 0 : std::fwrite(der.current, 1, n, f);
    int writeError = written == n ? 0 : (errno != 0 ? errno : EIO);
    int closed = std::fclose(f);
    int closeError = closed == 0 ? 0 : (errno != 0 ? errno : EIO);
    if (writeError != 0) {
        throw PYXException(__FILE_NAME__, __LINE__, PYX_ERR_INVALID_RETURN_VALUE, "fwrite",
                           writeError);
    }
    if (closeError != 0) {
        throw PYXException(__FILE_NAME__, __LINE__, PYX_ERR_INVALID_RETURN_VALUE, "fclose",
                           closeError);
    }
}

void PYXASNUtility::writeDEREncodingToFile(const PYXString& path, const PYXASNObject& o) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_ASN, "writeDEREncodingToFile");
    writeDEREncodingToFile(path, getDEREncoding(o).get());
}

void PYXASNUtility::setASNInteger(PYXASNInteger& i, const PYXBuffer& b) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_ASN, "setASNInteger");
    int r = i.set_value(b.getValue(), b.getLength());
    if (r != 0)
        throw PYXASNException(kSource, kLineSetASNInteger, r, "");
}

void PYXASNUtility::setASNBitString(PYXASNBitString& s, const PYXBuffer& b) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_ASN, "setASNBitString");
    int r = s.set_value(b.getValue(), static_cast<std::uint32_t>(b.getLength()) * 8);
    if (r != 0)
        throw PYXASNException(kSource, kLineSetASNBitString, r, "");
}

void PYXASNUtility::setASNOctetString(PYXASNOctetString& s, const PYXBuffer& b) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_ASN, "setASNOctetString");
    int r = s.set_value(b.getValue(), b.getLength());
    if (r != 0)
        throw PYXASNException(kSource, kLineSetASNOctetString, r, "");
}

void* pyxasn_malloc(std::uint32_t size) {
    return pyx_malloc(size, nullptr);
}

void* pyxasn_calloc(std::uint32_t count, std::uint32_t size) {
    return pyx_calloc(count, size, nullptr);
}

void* pyxasn_realloc(void* p, std::uint32_t size) {
    return pyx_realloc(p, size, nullptr);
}

void pyxasn_free(void* p) {
    pyx_free(p, nullptr);
}
