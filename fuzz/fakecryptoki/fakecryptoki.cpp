// A cryptoki library for the fuzzer only: every answer that carries a count,
// a length or bytes takes them from the input the fuzzer set. It writes only
// within the buffers it is given, as any library might, but reports whatever
// counts and lengths the input says.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cryptoki.h"

namespace {

const std::uint8_t* g_data = nullptr;
std::size_t g_size = 0;
std::size_t g_pos = 0;

std::uint8_t byte() {
    return g_pos < g_size ? g_data[g_pos++] : 0;
}

// Mostly small counts; 0xFF brings a full-width one.
CK_ULONG count() {
    std::uint8_t b = byte();
    if (b != 0xFF)
        return b % 24;
    CK_ULONG v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | byte();
    return v;
}

CK_ULONG length() {
    std::uint8_t b = byte();
    if (b == 0xFF) {
        CK_ULONG v = 0;
        for (int i = 0; i < 8; ++i)
            v = (v << 8) | byte();
        return v;
    }
    if (b >= 0xF0)
        return (CK_ULONG(b & 0x0F) << 8 | byte()) << 4;
    return b;
}

void fill(void* out, std::size_t n) {
    unsigned char* p = static_cast<unsigned char*>(out);
    for (std::size_t i = 0; i < n; ++i)
        p[i] = byte();
}

CK_RV rv() {
    // One answer in eight fails.
    std::uint8_t b = byte();
    return (b & 7) == 7 ? CK_RV(b >> 3) : CKR_OK;
}

void text(unsigned char* out, std::size_t width) {
    std::memset(out, ' ', width);
    std::size_t n = byte() % (width + 1);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>(' ' + byte() % 95);
}

CK_RV list(CK_ULONG* out, CK_ULONG* inOut, bool query) {
    CK_ULONG n = count();
    if (!query) {
        CK_ULONG room = *inOut;
        for (CK_ULONG i = 0; i < n && i < room; ++i) {
            CK_ULONG v = 0;
            fill(&v, 4);
            out[i] = v;
        }
    }
    *inOut = n;
    return rv();
}

CK_RV Initialize(void*) { return CKR_OK; }
CK_RV Finalize(void*) { return CKR_OK; }

CK_RV GetInfo(CK_INFO* info) {
    std::memset(info, 0, sizeof *info);
    text(info->manufacturerID, sizeof info->manufacturerID);
    text(info->libraryDescription, sizeof info->libraryDescription);
    return rv();
}

CK_RV GetSlotList(CK_BBOOL, CK_SLOT_ID* slots, CK_ULONG* count) {
    return list(slots, count, slots == nullptr);
}

CK_RV GetSlotInfo(CK_SLOT_ID, CK_SLOT_INFO* info) {
    std::memset(info, 0, sizeof *info);
    info->flags = byte();
    return rv();
}

CK_RV GetTokenInfo(CK_SLOT_ID, CK_TOKEN_INFO* info) {
    std::memset(info, 0, sizeof *info);
    text(info->label, sizeof info->label);
    info->flags = byte();
    return rv();
}

CK_RV GetMechanismList(CK_SLOT_ID, CK_MECHANISM_TYPE* list_, CK_ULONG* count) {
    return list(list_, count, list_ == nullptr);
}

CK_RV OpenSession(CK_SLOT_ID, CK_FLAGS, void*, CK_NOTIFY, CK_SESSION_HANDLE* session) {
    *session = 1;
    return rv();
}

CK_RV CloseSession(CK_SESSION_HANDLE) { return CKR_OK; }

CK_RV GetSessionInfo(CK_SESSION_HANDLE, CK_SESSION_INFO* info) {
    std::memset(info, 0, sizeof *info);
    info->state = byte() % 5;
    return rv();
}

CK_RV Login(CK_SESSION_HANDLE, CK_USER_TYPE, CK_UTF8CHAR*, CK_ULONG) { return rv(); }
CK_RV Logout(CK_SESSION_HANDLE) { return rv(); }

CK_RV GetAttributeValue(CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ATTRIBUTE* templ, CK_ULONG n) {
    for (CK_ULONG i = 0; i < n; ++i) {
        CK_ULONG len = length();
        if (templ[i].pValue) {
            CK_ULONG room = templ[i].ulValueLen;
            fill(templ[i].pValue, len < room ? len : room);
        }
        templ[i].ulValueLen = len;
    }
    return rv();
}

CK_RV FindObjectsInit(CK_SESSION_HANDLE, CK_ATTRIBUTE*, CK_ULONG) { return rv(); }

CK_RV FindObjects(CK_SESSION_HANDLE, CK_OBJECT_HANDLE* objects, CK_ULONG max, CK_ULONG* got) {
    // The end of the input ends every search.
    CK_ULONG n = g_pos < g_size ? count() : 0;
    for (CK_ULONG i = 0; i < n && i < max; ++i)
        objects[i] = byte();
    *got = n;
    return rv();
}

CK_RV FindObjectsFinal(CK_SESSION_HANDLE) { return CKR_OK; }

CK_RV SignInit(CK_SESSION_HANDLE, CK_MECHANISM*, CK_OBJECT_HANDLE) { return rv(); }

CK_RV Sign(CK_SESSION_HANDLE, CK_BYTE*, CK_ULONG, CK_BYTE* out, CK_ULONG* len) {
    CK_ULONG n = length();
    if (out)
        fill(out, n < *len ? n : *len);
    *len = n;
    return rv();
}

CK_RV SignUpdate(CK_SESSION_HANDLE, CK_BYTE*, CK_ULONG) { return rv(); }

CK_RV SignFinal(CK_SESSION_HANDLE s, CK_BYTE* out, CK_ULONG* len) {
    return Sign(s, nullptr, 0, out, len);
}

CK_RV DecryptInit(CK_SESSION_HANDLE, CK_MECHANISM*, CK_OBJECT_HANDLE) { return rv(); }

CK_RV Decrypt(CK_SESSION_HANDLE s, CK_BYTE*, CK_ULONG, CK_BYTE* out, CK_ULONG* len) {
    return Sign(s, nullptr, 0, out, len);
}

CK_FUNCTION_LIST make_list() {
    CK_FUNCTION_LIST f = {};
    f.version.major = 2;
    f.version.minor = 20;
    f.C_Initialize = Initialize;
    f.C_Finalize = Finalize;
    f.C_GetInfo = GetInfo;
    f.C_GetSlotList = GetSlotList;
    f.C_GetSlotInfo = GetSlotInfo;
    f.C_GetTokenInfo = GetTokenInfo;
    f.C_GetMechanismList = GetMechanismList;
    f.C_OpenSession = OpenSession;
    f.C_CloseSession = CloseSession;
    f.C_GetSessionInfo = GetSessionInfo;
    f.C_Login = Login;
    f.C_Logout = Logout;
    f.C_GetAttributeValue = GetAttributeValue;
    f.C_FindObjectsInit = FindObjectsInit;
    f.C_FindObjects = FindObjects;
    f.C_FindObjectsFinal = FindObjectsFinal;
    f.C_SignInit = SignInit;
    f.C_Sign = Sign;
    f.C_SignUpdate = SignUpdate;
    f.C_SignFinal = SignFinal;
    f.C_DecryptInit = DecryptInit;
    f.C_Decrypt = Decrypt;
    return f;
}

CK_FUNCTION_LIST g_list = make_list();

}  // namespace

extern "C" {

__attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST** list) {
    *list = &g_list;
    return CKR_OK;
}

__attribute__((visibility("default"))) void fakecryptoki_set_input(const std::uint8_t* data,
                                                                   std::size_t size) {
    g_data = data;
    g_size = size;
    g_pos = 0;
}

}  // extern "C"
