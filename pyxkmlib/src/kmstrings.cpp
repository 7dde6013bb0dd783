// Value and OID texts, the character-set engines, and distinguished names
// between the items of the C API and the ASN.1 names.
#include "kmstrings.h"

#include <string.h>

#include <string>

#include "asncharstring.h"
#include "asnx500name.h"
#include "kmcrypto.h"
#include "kmengines.h"
#include "kmerrors.h"
#include "pyxasnoid.h"
#include "pyxasnutility.h"
#include "pyxerrcodes.h"
#include "pyxtrace.h"
#include "pyxutility.h"

namespace {

#define KM_TRACE(text) PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KM, text)

// The longest name text the builders are handed.
constexpr std::size_t kMaxNameText = 1023;

char* copyText(const char* text) {
    char* copy = PYXKM_Strdup(text);
    if (!copy)
        throw PYXBadAlloc();
    return copy;
}

void throwInvalid(const char* what) {
    throw PYXException(__FILE_NAME__, __LINE__, PYX_ERR_INVALID_ARGUMENT, what);
}

bool isBlank(const char* value) {
    if (!value)
        return true;
    for (; *value; ++value)
        if (*value != ' ')
            return false;
    return true;
}

// Converts through a zero-terminated working copy; unchanged when the copy
// cannot be had.
void convertInPlace(char* text, unsigned int length, PYXString (*convert)(const PYXString&)) {
    if (!text)
        return;
    char* work = static_cast<char*>(PYXKM_Malloc(length + 1));
    if (!work)
        return;
    memcpy(work, text, length);
    work[length] = '\0';
    kmGuard([&] {
        PYXString converted = convert(PYXString(work, length));
        if (converted.length() == length)
            memcpy(text, converted.data(), length);
        return 0;
    });
    PYXKM_Free(work);
}

}  // namespace

PYXString KMCMS_GetAsString(const PYXASNDirectoryString& value) {
    PYXASNBuffer text;
    int rc = 0;
    switch (value.get_codeset()) {
        case PYXASN_CODESET_UTF8:
            rc = value.get_value_UTF8(text);
            break;
        case PYXASN_CODESET_PRINTABLE:
            rc = value.get_value_printable(text);
            break;
        case PYXASN_CODESET_T61:
            rc = value.get_value_T61(text);
            break;
        case PYXASN_CODESET_IA5:
            rc = value.get_value_IA5(text);
            break;
        default: {
            PYXBuffer der = PYXASNUtility::getDEREncoding(value);
            return PYXUtility::binaryToHexString(der.get());
        }
    }
    if (rc != 0)
        throw PYXASNException(__FILE_NAME__, __LINE__, rc, "value has no text");
    return KMCMS_MakeString(text);
}

char* KMCMS_GetOIDString(const PYXASNObjectID& oid) {
    PYXASNBuffer text;
    int rc = oid.display(text);
    if (rc != 0)
        throw PYXASNException(__FILE_NAME__, __LINE__, rc, "object identifier has no text");
    return copyText(KMCMS_MakeString(text).c_str());
}

char* KMCMS_GetOIDNameString(const PYXASNObjectID& oid) {
    PYXASNBuffer name;
    if (oid.display_name(name) == 0 && name.remaining > 0)
        return copyText(KMCMS_MakeString(name).c_str());
    return KMCMS_GetOIDString(oid);
}

void KMCMS_A2E(char* text, unsigned int length) {
    convertInPlace(text, length, &PYXUtility::hostStringToNetString);
}

void KMCMS_E2A(char* text, unsigned int length) {
    convertInPlace(text, length, &PYXUtility::netStringToHostString);
}

int NeedQuoteCheck(const char* value, unsigned int length) {
    if (!value)
        throwInvalid("no value to check");
    for (unsigned int i = 0; i < length; ++i)
        if (strchr(",+=\"<>#\r\n;", value[i]) && value[i] != '\0')
            return 1;
    if (length > 0 && (value[0] == ' ' || value[length - 1] == ' '))
        return 1;
    return 0;
}

void MakeRFC1485String(const char* value, int length, char** out) {
    if (!value || !out)
        throwInvalid("no value to quote");
    if (length < 0)
        throwInvalid("negative value length");
    unsigned int n = static_cast<unsigned int>(length);
    bool quote = NeedQuoteCheck(value, n) != 0;
    char* text = static_cast<char*>(PYXKM_Malloc(n + (quote ? 4 : 2)));
    if (!text)
        throw PYXBadAlloc();
    char* w = text;
    *w++ = '=';
    if (quote)
        *w++ = '"';
    memcpy(w, value, n);
    w += n;
    if (quote)
        *w++ = '"';
    *w = '\0';
    *out = text;
}

int KMCMS_ConvertDNItemTo2253String(const PYXKM_DNItem* item, char** text) {
    KM_TRACE("KMCMS_ConvertDNItemTo2253String()");
    if (!item || !text)
        return PYXKM_ERR_NULL_PARAMETER;
    *text = nullptr;
    if (isBlank(item->cn))
        return PYXKM_ERR_DN_CN_NULL;
    if (isBlank(item->c))
        return PYXKM_ERR_DN_C_NULL;
    struct Component {
        const char* tag;
        const char* value;
    };
    const Component components[] = {{"CN", item->cn}, {"OU", item->ou}, {"O", item->o},
                                    {"L", item->l},   {"ST", item->st}, {"PC", item->pc},
                                    {"C", item->c}};
    try {
        std::string built;
        for (const Component& component : components) {
            if (isBlank(component.value))
                continue;
            if (!component.tag)
                throw static_cast<int>(PYXKM_ERR_DN_TAG_NULL);
            char* quoted = nullptr;
            MakeRFC1485String(component.value, static_cast<int>(strlen(component.value)),
                              &quoted);
            if (!built.empty())
                built += '/';
            built += component.tag;
            built += quoted;
            PYXKM_Free(quoted);
            if (built.size() > kMaxNameText)
                throw static_cast<int>(PYXKM_ERR_INVALID_DN_INPUT);
        }
        *text = copyText(built.c_str());
        return 0;
    } catch (int code) {
        return code == PYXKM_ERR_DN_TAG_NULL ? code : PYXKM_ERR_INVALID_DN_INPUT;
    } catch (const PYXException& e) {
        return KMCMS_SetExceptionGlobals(e);
    } catch (const PYXBadAlloc&) {
        return PYXKM_ERR_MEMORY_ALLOCATE;
    } catch (const std::bad_alloc&) {
        return PYXKM_ERR_MEMORY_ALLOCATE;
    }
}

PYXString KMCMS_GetDNString(const PYXASNx500Name& name, const std::uint32_t* arcs,
                            unsigned int count) {
    PYXString result;
    unsigned int lastRdn = 0;
    for (unsigned int r = 0; r < name.get_child_count(); ++r) {
        const PYXASNRDN* rdn = name.get_child(r);
        for (unsigned int a = 0; rdn && a < rdn->get_child_count(); ++a) {
            const PYXASNAVA* ava = rdn->get_child(a);
            if (!ava || !ava->type.is_equal(arcs, count))
                continue;
            PYXASNDirectoryString value;
            PYXBuffer der = PYXASNUtility::getDEREncoding(ava->value);
            PYXASNUtility::setDEREncoding(der.get(), value);
            PYXString text = KMCMS_GetAsString(value);
            if (text.empty())
                continue;
            if (!result.empty())
                result += r == lastRdn ? " + " : ", ";
            result += text;
            lastRdn = r;
        }
    }
    return result;
}

void KMCMS_TakeApartDN(const PYXASNx500Name& name, char** cn, char** c, char** l, char** st,
                       char** o, char** ou, char** pc, char** email) {
    struct Wanted {
        const std::uint32_t* arcs;
        unsigned int count;
        char** out;
    };
    const Wanted wanted[] = {{PYXASNOID::VALUE_CommonName, 4, cn},
                             {PYXASNOID::VALUE_CountryName, 4, c},
                             {PYXASNOID::VALUE_LocalityName, 4, l},
                             {PYXASNOID::VALUE_StateOrProvinceName, 4, st},
                             {PYXASNOID::VALUE_PostalCode, 4, pc},
                             {PYXASNOID::VALUE_EmailAddress, 7, email},
                             {PYXASNOID::VALUE_OrganizationName, 4, o},
                             {PYXASNOID::VALUE_OrganizationUnitName, 4, ou}};
    for (const Wanted& w : wanted)
        *w.out = nullptr;
    for (const Wanted& w : wanted) {
        PYXString text = KMCMS_GetDNString(name, w.arcs, w.count);
        if (!text.empty())
            *w.out = copyText(text.c_str());
    }
}

PYXKM_DNItem* KMCMS_GetDNFromAsnName(const PYXASNx500Name& name) {
    KM_TRACE("KMCMS_GetDNFromAsnName()");
    PYXKM_DNItem* item = static_cast<PYXKM_DNItem*>(PYXKM_Malloc(sizeof(PYXKM_DNItem)));
    if (!item)
        throw PYXBadAlloc();
    PYXKM_InitDNItem(&item);
    try {
        PYXBuffer der = PYXASNUtility::getDEREncoding(name);
        if (der.getLength()) {
            item->der = static_cast<unsigned char*>(PYXKM_Malloc(der.getLength()));
            if (!item->der)
                throw PYXBadAlloc();
            memcpy(item->der, der.getValue(), der.getLength());
            item->derLen = der.getLength();
        }
        KMCMS_TakeApartDN(name, &item->cn, &item->c, &item->l, &item->st, &item->o, &item->ou,
                          &item->pc, &item->optional[0]);
    } catch (...) {
        PYXKM_FreeDNItem(item);
        throw;
    }
    return item;
}
