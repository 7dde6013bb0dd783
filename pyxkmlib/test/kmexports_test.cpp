// The shipped library: exactly the C API, a header that C compilers take,
// and exports that answer through the .so.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "testsupport.h"

namespace {

const std::set<std::string> kExports = {
    "PYXKM_Init", "PYXKM_GetMaxCryptoKeySize", "PYXKM_IsKRBGenerationAllowed",
    "pyxkm_Copyright", "pyxkm_SCCSInfo", "PYXKM_StartTrace", "PYXKM_StopTrace",
    "PYXKM_CreateNewKeyDb", "PYXKM_OpenKeyDb", "PYXKM_OpenReqKeyDb", "PYXKM_CloseKeyDb",
    "PYXKM_ChangeKeyDbPwd", "PYXKM_StashKeyDbPwd", "PYXKM_GetKeyDbPwdExpireTime",
    "PYXKM_Kyr2Kdb", "PYXKM_Kdb2Kyr", "PYXKM_CreateNewCertReq", "PYXKM_ReCreateCertReq",
    "PYXKM_StoreCACert", "PYXKM_ReceiveCert", "PYXKM_CreateSelfSignedCert", "PYXKM_IssueCert",
    "PYXKM_InsertKey", "PYXKM_InsertReqKey", "PYXKM_InsertKeyItem", "PYXKM_InsertReqKeyItem",
    "PYXKM_DeleteKey", "PYXKM_DeleteRequestKeyPair", "PYXKM_ImportKeys",
    "PYXKM_ImportKeysFromPFXFile", "PYXKM_ExportKeys", "PYXKM_ExportCert",
    "PYXKM_SetTrustStatus", "PYXKM_SetDefaultKeyByLabel", "PYXKM_CheckCertAsRenewal",
    "PYXKM_RenewCert", "PYXKM_GetKeyDbLabelList", "PYXKM_GetReqKeyDbLabelList",
    "PYXKM_GetDefaultKeyItem", "PYXKM_GetKeyItemByLabel", "PYXKM_GetReqKeyItemByLabel",
    "PYXKM_GetKeySize", "PYXKM_IsTrusted", "PYXKM_IsPrivateKeyPresent",
    "PYXKM_GetPrivKeyInfoItemFromEPKIItem", "PYXKM_GetUnsignedCertFromCert",
    "PYXKM_GetEPKIItemFromPrivateKey", "PYXKM_GetKeyItemListByLabel", "PYXKM_IsSelfSignedCert",
    "PYXKM_DecodeSignedPublicKeyAndChallenge", "PYXKM_IssueCertWithSubjectInfo",
    "PYXKM_Base64EncodeBufToBuf", "PYXKM_Base64DecodeBufToBuf", "PYXKM_Base64DecodeFileToBuf",
    "PYXKM_Base64WriteEncodedBuf", "PYXKM_GetKeyDbPwdStashFileName", "PYXKM_GetReqDbFileName",
    "PYXKM_GetCrlDbFileName", "PYXKM_A2E", "PYXKM_E2A", "PYXKM_InitDNItem",
    "PYXKM_InitCertItem", "PYXKM_InitKeyItem", "PYXKM_InitReqKeyItem", "PYXKM_FreeLabelList",
    "PYXKM_FreeDNItem", "PYXKM_FreeCertItem", "PYXKM_FreeKeyItem", "PYXKM_FreeReqKeyItem",
    "PYXKM_FreeCertItemList", "PYXKM_FreeKeyItemList", "PYXKM_FreeReqKeyItemList",
    "PYXKM_FreeCertReqInfoItem", "PYXKM_FreeCertReqItem", "PYXKM_FreeEPKIItem",
    "PYXKM_FreePrivKeyInfoItem", "PYXKM_InitEPKIItem", "PYXKM_Free", "PYXKM_Malloc",
    "PYXKM_Calloc", "PYXKM_Realloc", "PYXKM_Strdup", "PYXKM_RemoveKeyDb",
    "PYXKM_ExtractCertListFromPKCS7Data", "PYXKM_GetKeyItemsByPublicKey",
    "PYXKM_ValidateCertChain"};

std::string library() {
    return pyxtest::bin_dir() + "/libpyxkeyadmin.so";
}

TEST(KMExports, ExactlyTheTable) {
    ASSERT_EQ(kExports.size(), 86u);
    FILE* p = popen(("nm -D --defined-only " + library()).c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        names.insert(s.substr(s.rfind(' ') + 1));
    }
    ASSERT_EQ(pclose(p), 0);
    EXPECT_EQ(names, kExports);
}

TEST(KMExports, HeaderIsC99) {
    pyxtest::TempDir dir;
    pyxtest::write_file(dir.file("use.c"),
                        "#include \"pyxkeyadmin.h\"\n"
                        "int use(void) {\n"
                        "    PYXKM_KeyItem* item = 0;\n"
                        "    PYXKM_DB_HANDLE h = 0;\n"
                        "    PYXKM_InitKeyItem(&item);\n"
                        "    return PYXKM_CloseKeyDb(h) + PYXKM_ERR_PWD_NO_CONTROL_KEY;\n"
                        "}\n");
    std::string out;
    int rc = pyxtest::run("gcc -std=c99 -Wall -Werror -pedantic -c -I" +
                              pyxtest::source_dir() + "/inc " + dir.file("use.c") + " -o " +
                              dir.file("use.o") + " 2>&1",
                          &out);
    EXPECT_EQ(rc, 0) << out;
}

// The .so as a C program sees it: every name resolves, and exports that need
// no initialisation answer.
TEST(KMExports, AnswerThroughTheLibrary) {
    void* so = dlopen(library().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(so, nullptr) << dlerror();
    for (const std::string& name : kExports)
        EXPECT_NE(dlsym(so, name.c_str()), nullptr) << name;
    auto strdupFn = reinterpret_cast<char* (*)(const char*)>(dlsym(so, "PYXKM_Strdup"));
    auto maxSize = reinterpret_cast<unsigned (*)(int)>(dlsym(so, "PYXKM_GetMaxCryptoKeySize"));
    auto reqName =
        reinterpret_cast<int (*)(const char*, char*)>(dlsym(so, "PYXKM_GetReqDbFileName"));
    auto sccs = static_cast<const char*>(dlsym(so, "pyxkm_SCCSInfo"));
    ASSERT_TRUE(strdupFn && maxSize && reqName && sccs);
    EXPECT_EQ(strdupFn(nullptr), nullptr);
    EXPECT_EQ(maxSize(1), 0xFFFFFFFFu);
    char out[64];
    EXPECT_EQ(reqName("keys.kdb", out), 0);
    EXPECT_STREQ(out, "keys.rdb");
    EXPECT_EQ(std::string(sccs).rfind("@(#)", 0), 0u);
    dlclose(so);
}

}  // namespace
