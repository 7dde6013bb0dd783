// The ASN.1 utility functions.
#include "pyxasnutility.h"

#include "asncharstring.h"
#include "asncodeset.h"
#include "asnkeyrecord.h"
#include "asnpkcs7.h"
#include "asnx500name.h"
#include "asnx500print.h"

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

void PYXASNUtility::getIssuerAndSerialNumber(const PYXASNx500Name& issuer,
                                             const PYXASNInteger& serial,
                                             PYXASNIssuerAndSerialNumber& out) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_ASN, "getIssuerAndSerialNumber");
    asncpy(out.issuer, issuer);
    asncpy(out.serialNumber, serial);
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

// ---- Strings and names ----

namespace {

const int kLineGetAsStringLabel = 154;
const int kLineGetAsStringPrintable = 172;
const int kLineGetAsStringPrintableEnd = 175;
const int kLineGetAsStringVisible = 194;
const int kLineGetAsStringVisibleEnd = 197;
const int kLineGetRFC2253String = 211;
const int kLineGetRFC2253BigEndian = 222;
const int kLineGetRFC2253Leading = 224;
const int kLineGetRFC2253RdnSeparator = 226;
const int kLineGetRFC2253AvaSeparator = 228;
const int kLineGetRFC2253Printing = 230;
const int kLineSetRFC2253Name = 285;
const int kLineSetRFC2253BigEndian = 290;
const int kLineSetRFC2253Leading = 292;
const int kLineSetRFC2253RdnSeparator = 294;
const int kLineSetRFC2253AvaSeparator = 296;
const int kLineSetRFC2253Form = 315;
const int kLineSetRFC2253Parsing = 319;

void check(int r, int line) {
    if (r != 0)
        throw PYXASNException(kSource, line, r, "");
}

// The text before the terminating zero that is appended, returned whole: a
// zero byte inside the value does not end it.
PYXString whole_text(PYXASNBuffer& text, int endLine) {
    std::uint32_t n = text.remaining;
    check(text.append(static_cast<unsigned char>(0)), endLine);
    return PYXString(reinterpret_cast<const char*>(text.current), n);
}

const char kLowerHex[] = "0123456789abcdef";

}  // namespace

PYXString PYXASNUtility::getAsString(const PYXASNLabelString& label) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_ASN, "getAsString");
    switch (label.selected()) {
        case 0:
            return getAsString(label.printableString);
        case 1:
            return getAsString(label.visibleString);
        default:
            throw PYXASNException(kSource, kLineGetAsStringLabel, ASN_SELECTION_OUT_OF_RANGE, "");
    }
}

PYXString PYXASNUtility::getAsString(const PYXASNPrintableString& s) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_ASN, "getAsString");
    PYXASNBuffer text(PYXASN_ORDINARY);
    check(s.get_value_printable(text), kLineGetAsStringPrintable);
    return whole_text(text, kLineGetAsStringPrintableEnd);
}

PYXString PYXASNUtility::getAsString(const PYXASNVisibleString& s) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_ASN, "getAsString");
    PYXASNBuffer text(PYXASN_ORDINARY);
    check(s.get_value_visible(text), kLineGetAsStringVisible);
    return whole_text(text, kLineGetAsStringVisibleEnd);
}

PYXASNx500Name& PYXASNUtility::setRFC2253Name(PYXASNx500Name& name, const PYXASNCBuffer& text,
                                              const PYXASNStrRepType& form, bool bigEndian) {
    PYXTraceSentry sentry(kSource, kLineSetRFC2253Name, PYXTRACE_ASN, "setRFC2253Name");
    check(name.set_rdn_bigendian(bigEndian), kLineSetRFC2253BigEndian);
    check(name.set_leading_rdn_separator(false), kLineSetRFC2253Leading);
    check(name.set_rdn_separator(','), kLineSetRFC2253RdnSeparator);
    check(name.set_ava_separator('+'), kLineSetRFC2253AvaSeparator);
    int r;
    switch (form) {
        case PYXASN_STRREP_C: {
            // All of the text: a zero byte inside it does not end the name.
            PYXASNBuffer ia5(PYXASN_ORDINARY);
            for (std::uint32_t i = 0; i < text.remaining; ++i) {
                int c = pyxasn_hostToIA5(static_cast<char>(text.current[i]));
                ia5.append(static_cast<unsigned char>(c < 0 ? '?' : c));
            }
            r = name.set_value_IA5(ia5);
            break;
        }
        case PYXASN_STRREP_IA5:
            r = name.set_value_IA5(text);
            break;
        case PYXASN_STRREP_BMP:
            r = name.set_value_BMP(text);
            break;
        case PYXASN_STRREP_UNIV:
            r = name.set_value_Univ(text);
            break;
        case PYXASN_STRREP_UTF8:
            r = name.set_value_UTF8(text);
            break;
        default:
            throw PYXException(kSource, kLineSetRFC2253Form, PYX_ERR_INVALID_ARGUMENT, "");
    }
    check(r, kLineSetRFC2253Parsing);
    return name;
}

PYXASNx500Name& PYXASNUtility::setRFC2253CName(PYXASNx500Name& name, const PYXString& text,
                                               bool bigEndian) {
    PYXASNCBuffer view(reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
                       text.length());
    return setRFC2253Name(name, view, PYXASN_STRREP_C, bigEndian);
}

PYXASNx500Name& PYXASNUtility::setRFC2253IA5Name(PYXASNx500Name& name, const PYXBuffer& text,
                                                 bool bigEndian) {
    return setRFC2253Name(name, text.get(), PYXASN_STRREP_IA5, bigEndian);
}

PYXASNx500Name& PYXASNUtility::setRFC2253BMPName(PYXASNx500Name& name, const PYXBuffer& text,
                                                 bool bigEndian) {
    return setRFC2253Name(name, text.get(), PYXASN_STRREP_BMP, bigEndian);
}

PYXASNx500Name& PYXASNUtility::setRFC2253UnivName(PYXASNx500Name& name, const PYXBuffer& text,
                                                  bool bigEndian) {
    return setRFC2253Name(name, text.get(), PYXASN_STRREP_UNIV, bigEndian);
}

PYXASNx500Name& PYXASNUtility::setRFC2253UTF8Name(PYXASNx500Name& name, const PYXBuffer& text,
                                                  bool bigEndian) {
    return setRFC2253Name(name, text.get(), PYXASN_STRREP_UTF8, bigEndian);
}

PYXString PYXASNUtility::getRFC2253String(const PYXASNx500Name& name, bool bigEndian) {
    PYXTraceSentry sentry(kSource, kLineGetRFC2253String, PYXTRACE_ASN, "getRFC2253String");
    PYXASNBuffer utf8(PYXASN_ORDINARY);
    // The name prints as its DER copy would, without the copy, unless it is
    // out of the ordinary or the trace is to show the copy being made.
    PYXTrace* trace = PYXTrace::s_defaultTracePtr;
    bool traced = trace && trace->isActive(PYXTRACE_ASN, PYXTRACE_ENTRY);
    if (traced || !pyxasn_printRFC2253(name, bigEndian, utf8)) {
        PYXASNx500Name copy(PYXASN_ORDINARY);
        setDEREncoding(getDEREncoding(name).get(), copy);
        check(copy.set_rdn_bigendian(bigEndian), kLineGetRFC2253BigEndian);
        check(copy.set_leading_rdn_separator(false), kLineGetRFC2253Leading);
        check(copy.set_rdn_separator(','), kLineGetRFC2253RdnSeparator);
        check(copy.set_ava_separator('+'), kLineGetRFC2253AvaSeparator);
        check(copy.get_value_UTF8(utf8), kLineGetRFC2253Printing);
    }
    // Runs below 0x80 go out as they are; every other byte as a backslash and
    // two hex digits.
    PYXASNBuffer out(utf8.remaining + utf8.remaining / 4, PYXASN_ORDINARY);
    const unsigned char* p = utf8.current;
    for (std::uint32_t i = 0, n = utf8.remaining; i < n;) {
        std::uint32_t run = i;
        while (run < n && p[run] < 0x80) ++run;
        out.append(p + i, run - i);
        for (i = run; i < n && p[i] >= 0x80; ++i) {
            unsigned char escaped[3] = {'\\', static_cast<unsigned char>(kLowerHex[p[i] >> 4]),
                                        static_cast<unsigned char>(kLowerHex[p[i] & 0xF])};
            out.append(escaped, 3);
        }
    }
    return PYXString(reinterpret_cast<const char*>(out.current), out.remaining);
}
