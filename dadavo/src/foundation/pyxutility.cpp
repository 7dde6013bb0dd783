// PYXUtility.
#include "pyxutility.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "pyxexception.h"
#include "pyxsystem.h"
#include "pyxtrace.h"

namespace {

template <class T>
PYXString format(const char* conversion, T x) {
    char text[32];
    std::snprintf(text, sizeof text, conversion, x);
    return PYXString(text);
}

// The names of each family, in code order from its first code.
const char* const kGeneral[] = {
    "PYX_ERR_BAD_ALLOC",
    "PYX_ERR_INVALID_ARGUMENT",
    "PYX_ERR_RANGE_EXCEEDED",
    "PYX_ERR_NOT_SUPPORTED",
    "PYX_ERR_MUTEX_CREATE_FAILED",
    "PYX_ERR_MUTEX_LOCK_FAILED",
    "PYX_ERR_MUTEX_UNLOCK_FAILED",
    "PYX_ERR_MUTEX_DESTROY_FAILED",
    "PYX_ERR_THREAD_CREATE_FAILED",
    "PYX_ERR_WAIT_FOR_THREAD_EXIT_FAILED",
    "PYX_ERR_LOAD_LIBRARY_FAILED",
    "PYX_ERR_GET_FUNC_ADDRESS_FAILED",
    "PYX_ERR_FREE_LIBRARY_FAILED",
    "PYX_ERR_MULTIPLE_OBJECT_INSTANTIATION",
    "PYX_ERR_INVALID_RETURN_VALUE",
    "PYX_ERR_INVALID_DATA",
};

const char* const kCryptoProvider[] = {
    "PYXKRY_ERR_INVALID_POLICY_LIBRARY",
    "PYXKRY_ERR_POLICY_LIBRARY_NOT_FOUND",
    "PYXKRY_ERR_INVALID_IMPL_LIBRARY",
    "PYXKRY_ERR_INVALID_ALGORITHM",
    "PYXKRY_ERR_ALGORITHM_INIT_FAILED",
    "PYXKRY_ERR_ALGORITHM_NOT_SUPPORTED",
    "PYXKRY_ERR_INVALID_KEY",
    "PYXKRY_ERR_KEY_INIT_FAILED",
    "PYXKRY_ERR_RANDOMDATAGEN_FAILED",
    "PYXKRY_ERR_PUBLICKEYGEN_FAILED",
    "PYXKRY_ERR_SECRETKEYGEN_FAILED",
    "PYXKRY_ERR_DIGEST_FAILED",
    "PYXKRY_ERR_KEYEDDIGEST_FAILED",
    "PYXKRY_ERR_SIGNATURE_FAILED",
    "PYXKRY_ERR_VERIFICATION_FAILED",
    "PYXKRY_ERR_ENCRYPTION_FAILED",
    "PYXKRY_ERR_DECRYPTION_FAILED",
    "PYXKRY_ERR_ENCODE_FAILED",
    "PYXKRY_ERR_DECODE_FAILED",
};

const char* const kKeyDatabase[] = {
    "PYXDB_ERR_INVALID_IMPL_LIBRARY",
    "PYXDB_ERR_DB_NOT_OPENED",
    "PYXDB_ERR_DB_ALREADY_OPENED",
    "PYXDB_ERR_DB_CREATE_FAILED",
    "PYXDB_ERR_DB_DELETE_FAILED",
    "PYXDB_ERR_DB_OPEN_FAILED",
    "PYXDB_ERR_DB_CLOSE_FAILED",
    "PYXDB_ERR_DB_READ_FAILED",
    "PYXDB_ERR_DB_WRITE_FAILED",
    "PYXDB_ERR_DB_LOCK_FAILED",
    "PYXDB_ERR_DB_UNLOCK_FAILED",
    "PYXDB_ERR_QUERY_RECORD_FAILED",
    "PYXDB_ERR_INSERT_RECORD_FAILED",
    "PYXDB_ERR_UPDATE_RECORD_FAILED",
    "PYXDB_ERR_DELETE_RECORD_FAILED",
    "PYXDB_ERR_INVALID_DB_PASSWORD",
    "PYXDB_ERR_INVALID_DB_HEADER",
    "PYXDB_ERR_DB_CORRUPTION",
    "PYXDB_ERR_DUP_UNIQUE_KEY_RECORD_ID",
    "PYXDB_ERR_DUP_UNIQUE_KEY_LABEL",
    "PYXDB_ERR_DUP_UNIQUE_KEY_SIGNATURE",
    "PYXDB_ERR_DUP_UNIQUE_KEY_UNSIGNED_CERTIFICATE",
    "PYXDB_ERR_DUP_UNIQUE_KEY_ISSUER_AND_SERIAL_NUMBER",
    "PYXDB_ERR_DUP_UNIQUE_KEY_SUBJECT_PUBLIC_KEY_INFO",
    "PYXDB_ERR_DUP_UNIQUE_KEY_UNSIGNED_CRL",
    "PYXDB_ERR_KEY_TABLE_NOT_ENABLED",
    "PYXDB_ERR_KEY_PAIR_TABLE_NOT_ENABLED",
    "PYXDB_ERR_CRL_TABLE_NOT_ENABLED",
};

const char* const kValidation[] = {
    "PYXVAL_ERR_UNKNOWN_ERROR",
    "PYXVAL_ERR_ASN_ERROR",
    "PYXVAL_ERR_KRY_ERROR",
    "PYXVAL_ERR_DB_ERROR",
    "PYXVAL_ERR_DIR_ERROR",
    "PYXVAL_ERR_INVALID_IMPL_LIBRARY",
    "PYXVAL_ERR_FAILED",
    "PYXVAL_ERR_NO_APPROPRIATE_VALIDATOR",
    "PYXVAL_ERR_ROOT_NOT_TRUSTED",
    "PYXVAL_ERR_NO_CHAIN_BUILT",
    "PYXVAL_ERR_SIGALG_MISMATCH",
    "PYXVAL_ERR_SIGNATURE_MISMATCH",
    "PYXVAL_ERR_VER_EXCLUDES_UNIQUE_IDS",
    "PYXVAL_ERR_VER_EXCLUDES_EXTNS",
    "PYXVAL_ERR_UNKNOWN_VERSION",
    "PYXVAL_ERR_BAD_VALIDITY_RANGE",
    "PYXVAL_ERR_CERT_NOT_YET_VALID",
    "PYXVAL_ERR_CERT_EXPIRED",
    "PYXVAL_ERR_UNKNOWN_CRIT_XTNS",
    "PYXVAL_ERR_DUP_XTNS",
    "PYXVAL_ERR_DIRNAMES_DONT_MATCH",
    "PYXVAL_ERR_SERIAL_NUMBERS_DONT_MATCH",
    "PYXVAL_ERR_KEY_IDS_DONT_MATCH",
    "PYXVAL_ERR_UNRECOGNIZED_ISSUERALTNAME",
    "PYXVAL_ERR_BASIC_CONTRAINTS_NOT_CA",
    "PYXVAL_ERR_PATHLENGTH_WITH_NONCA",
    "PYXVAL_ERR_BASIC_CONSTRAINTS_PATHLENGTH_EXCEEEDED",
    "PYXVAL_ERR_NO_SIGN_AUTH",
    "PYXVAL_ERR_NONCA_SIGNED",
    "PYXVAL_ERR_UNRECOGNIZED_SUBJECTALTNAME",
    "PYXVAL_ERR_INVALID_CHAIN",
    "PYXVAL_ERR_REVOKED_CERT",
    "PYXVAL_ERR_UNRECOGNIZED_DISTRIBUTION_POINT",
    "PYXVAL_ERR_NAME_CHAINING_FAILED",
    "PYXVAL_ERR_CERT_NOT_IN_CHAIN",
    "PYXVAL_ERR_CRL_NOT_YET_VALID",
    "PYXVAL_ERR_CRL_EXPIRED",
    "PYXVAL_ERR_VER_EXCLUDES_CRIT_EXTNS",
    "PYXVAL_ERR_UNKNOWN_CRL_DIST_PTS",
    "PYXVAL_ERR_NO_CRLS_FOR_CRL_DIST_PTS",
    "PYXVAL_ERR_INDIRECT_CRL_NOT_SUPPORTED",
    "PYXVAL_ERR_MISSING_ISSUING_DIST_POINT_NAME",
    "PYXVAL_ERR_DIST_PTS_DONT_MATCH",
    "PYXVAL_ERR_NO_AVAILABLE_CRL_DATASOURCE",
    "PYXVAL_ERR_NULL_CA_SUBJECT",
    "PYXVAL_ERR_NAMES_DONT_CHAIN",
    "PYXVAL_ERR_MISSING_SUBJECTALTNAME",
    "PYXVAL_ERR_UNIQUEID_MISMATCH",
    "PYXVAL_ERR_NAME_NOT_PERMITTED",
    "PYXVAL_ERR_NAME_EXCLUDED",
    "PYXVAL_ERR_CA_MISSING_CRITICAL_BASIC_CONSTRAINT",
    "PYXVAL_ERR_NAME_CONSTRAINTS_NOT_CRITICAL",
    "PYXVAL_ERR_NAME_CONSTRAINTS_MIN_NOT_ZERO",
    "PYXVAL_ERR_NAME_CONSTRAINTS_MAX_PRESENT",
    "PYXVAL_ERR_UNSUPPORTED_NAME_CONSTRAINT",
    "PYXVAL_ERR_EMPTY_POLICY_CONSTRAINTS",
    "PYXVAL_ERR_BAD_CERT_POLICIES",
    "PYXVAL_ERR_CERT_POLICIES_NOT_ACCEPTABLE",
    "PYXVAL_ERR_BAD_ACCEPTABLE_POLICIES",
    "PYXVAL_ERR_POLICY_MAPPINGS_CRITICAL",
};

const char* const kDirectory[] = {
    "PYXDIR_ERR_INVALID_IMPL_LIBRARY", "PYXDIR_ERR_DIR_OPEN_FAILED",
    "PYXDIR_ERR_DIR_CLOSE_FAILED",     "PYXDIR_ERR_QUERY_ENTRY_FAILED",
    "PYXDIR_ERR_INSERT_ENTRY_FAILED",  "PYXDIR_ERR_UPDATE_ENTRY_FAILED",
    "PYXDIR_ERR_DELETE_ENTRY_FAILED",
};

const char* const kPkcs11[] = {
    "PYXPKCS11_ERR_INVALID_IMPL_LIBRARY",
    "PYXPKCS11_ERR_LIBRARY_NOT_LOADED",
    "PYXPKCS11_ERR_PKCS11_LIBRARY_NOT_LOADED",
    "PYXPKCS11_ERR_TOKEN_LABEL_MISMATCH",
    "PYXPKCS11_ERR_INVALID_OBJECTID",
    "PYXPKCS11_ERR_INVALID_KEY",
    "PYXPKCS11_ERR_LOGIN_REQUIRED",
    "PYXPKCS11_ERR_TOKEN_NOT_PRESENT",
    "PYXPKCS11_ERR_DUP_UNIQUE_INDEX_LABEL",
    "PYXPKCS11_ERR_DUP_UNIQUE_INDEX_SIGNATURE",
    "PYXPKCS11_ERR_DUP_UNIQUE_INDEX_UNSIGNED_CERTIFICATE",
    "PYXPKCS11_ERR_DUP_UNIQUE_INDEX_ISSUER_AND_SERIAL_NUMBER",
};

const char* const kCryptokiCalls[] = {
    "PYXPKCS11_ERR_GENERALFUNCTION_FAILED", "PYXPKCS11_ERR_SLOTFUNCTION_FAILED",
    "PYXPKCS11_ERR_TOKENFUNCTION_FAILED",   "PYXPKCS11_ERR_SESSIONFUNCTION_FAILED",
    "PYXPKCS11_ERR_OBJECTFUNCTION_FAILED",  "PYXPKCS11_ERR_ENCRYPTION_FAILED",
    "PYXPKCS11_ERR_DECRYPTION_FAILED",      "PYXPKCS11_ERR_DIGEST_FAILED",
    "PYXPKCS11_ERR_SIGNATURE_FAILED",       "PYXPKCS11_ERR_VERIFICATION_FAILED",
    "PYXPKCS11_ERR_KEYFUNCTION_FAILED",     "PYXPKCS11_ERR_RANDOMDATAGEN_FAILED",
};

const char* const kAsn[] = {
    "ASN_NO_MORE_DATA",
    "ASN_VALUE_OVERFLOW",
    "ASN_INVALID_LENGTH",
    "ASN_INVALID_ENCODING",
    "ASN_INVALID_PARAMETER",
    "ASN_NO_MEMORY",
    "ASN_INDEFINITE_NOT_ALLOWED",
    "ASN_MUST_BE_PRIMITIVE",
    "ASN_MUST_BE_CONSTRUCTED",
    "ASN_VALUE_NOT_SET",
    "ASN_INDEFINITE_UNSUPPORTED",
    "ASN_BAD_UNUSED_BITCOUNT",
    "ASN_SEGMENTED_BITCOUNT_ERROR",
    "ASN_WRONG_TYPE",
    "ASN_UNCONSUMED_DATA",
    "ASN_ELEMENTS_MISSING",
    "ASN_SELECTION_OUT_OF_RANGE",
    "ASN_NO_SELECTION",
    "ASN_SPECIFIC_SYNTAX_ESTABLISHED",
    "ASN_CANT_CONVERT",
    "ASN_CODESET_NOT_PERMITTED",
    "ASN_INVALID_VALUE",
    "ASN_X500_NO_AVA_SEP",
    "ASN_X500_NO_VALUE",
    "ASN_X500_OID_SYNTAX_ERROR",
    "ASN_PKCS12_BAD_VERSION",
};

struct Family {
    int first;
    const char* const* names;
    std::size_t count;
};

const Family kFamilies[] = {
    {PYX_ERR_BAD_ALLOC, kGeneral, sizeof kGeneral / sizeof kGeneral[0]},
    {PYXKRY_ERR_INVALID_POLICY_LIBRARY, kCryptoProvider,
     sizeof kCryptoProvider / sizeof kCryptoProvider[0]},
    {PYXDB_ERR_INVALID_IMPL_LIBRARY, kKeyDatabase, sizeof kKeyDatabase / sizeof kKeyDatabase[0]},
    {PYXVAL_ERR_UNKNOWN_ERROR, kValidation, sizeof kValidation / sizeof kValidation[0]},
    {PYXDIR_ERR_INVALID_IMPL_LIBRARY, kDirectory, sizeof kDirectory / sizeof kDirectory[0]},
    {PYXPKCS11_ERR_INVALID_IMPL_LIBRARY, kPkcs11, sizeof kPkcs11 / sizeof kPkcs11[0]},
    {PYXPKCS11_ERR_GENERALFUNCTION_FAILED, kCryptokiCalls,
     sizeof kCryptokiCalls / sizeof kCryptokiCalls[0]},
    {ASN_NO_MORE_DATA, kAsn, sizeof kAsn / sizeof kAsn[0]},
};

}  // namespace

PYXString PYXUtility::numToString(char x) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_COMMON, "numToString");
    return format("%d", static_cast<int>(static_cast<signed char>(x)));
}

PYXString PYXUtility::numToString(short x) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_COMMON, "numToString");
    return format("%d", static_cast<int>(x));
}

PYXString PYXUtility::numToString(int x) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_COMMON, "numToString");
    return format("%d", x);
}

PYXString PYXUtility::numToString(long x) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_COMMON, "numToString");
    return format("%ld", x);
}

PYXString PYXUtility::numToString(unsigned char x) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_COMMON, "numToString");
    return format("%u", static_cast<unsigned>(x));
}

PYXString PYXUtility::numToString(unsigned short x) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_COMMON, "numToString");
    return format("%u", static_cast<unsigned>(x));
}

PYXString PYXUtility::numToString(unsigned int x) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_COMMON, "numToString");
    return format("%u", x);
}

PYXString PYXUtility::numToString(unsigned long x) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_COMMON, "numToString");
    return format("%lu", x);
}

PYXString PYXUtility::hostStringToNetString(const PYXString& text) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_COMMON, "hostStringToNetString");
    return text;
}

PYXString PYXUtility::netStringToHostString(const PYXString& text) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_COMMON, "netStringToHostString");
    return text;
}

PYXString PYXUtility::binaryToHexString(const PYXASNCBuffer& bytes) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_COMMON, "binaryToHexString");
    static const char digits[] = "0123456789abcdef";
    std::uint32_t n = bytes.current ? bytes.remaining : 0;
    if (std::uint64_t(n) * 2 > 0xFFFFFFFEu)
        throw PYXBadAlloc();
    char* text = static_cast<char*>(pyx_malloc(n * 2 + 1));
    if (!text)
        throw PYXBadAlloc();
    for (std::uint32_t i = 0; i < n; ++i) {
        text[2 * i] = digits[bytes.current[i] >> 4];
        text[2 * i + 1] = digits[bytes.current[i] & 0xF];
    }
    try {
        PYXString hex(text, n * 2);
        pyx_free(text);
        return hex;
    } catch (...) {
        pyx_free(text);
        throw;
    }
}

PYXBuffer PYXUtility::hexStringToBinary(const PYXString& hex) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_COMMON, "hexStringToBinary");
    if (hex.length() % 2 != 0)
        throw PYXException(__FILE_NAME__, __LINE__, PYX_ERR_INVALID_ARGUMENT,
                           "hexString.length() not divisible by 2 evenly");
    unsigned n = hex.length() / 2;
    if (n == 0)
        return PYXBuffer();
    unsigned char* bytes = static_cast<unsigned char*>(pyx_malloc(n));
    if (!bytes)
        throw PYXBadAlloc();
    for (unsigned i = 0; i < n; ++i) {
        char pair[3] = {hex[2 * i], hex[2 * i + 1], '\0'};
        bytes[i] = static_cast<unsigned char>(std::strtol(pair, nullptr, 16));
    }
    try {
        PYXBuffer result(n, bytes);
        pyx_free(bytes);
        return result;
    } catch (...) {
        pyx_free(bytes);
        throw;
    }
}

PYXString PYXUtility::getErrorString(int code) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_COMMON, "getErrorString");
    for (const Family& f : kFamilies) {
        if (code >= f.first && static_cast<std::size_t>(code - f.first) < f.count)
            return PYXString(f.names[code - f.first]);
    }
    return format("%d", code);
}
