// What the bridge library exports and what it takes from the key-management
// library: linked at load time, nothing of the JVM, only these API calls.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "testsupport.h"

namespace {

std::set<std::string> symbols(const std::string& options, const std::string& file,
                              const std::string& prefix) {
    std::string out;
    EXPECT_EQ(pyxtest::run("nm -D " + options + " " + pyxtest::bin_dir() + "/" + file, &out), 0);
    std::set<std::string> names;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::string name = line.substr(line.rfind(' ') + 1);
        if (name.rfind(prefix, 0) == 0)
            names.insert(name);
    }
    return names;
}

TEST(KeyJni, TakesExactlyTheseCallsOfTheKeyManagementLibrary) {
    const std::set<std::string> expected = {
        "PYXKM_Base64DecodeFileToBuf", "PYXKM_ChangeKeyDbPwd", "PYXKM_CheckCertAsRenewal",
        "PYXKM_CloseKeyDb", "PYXKM_CreateNewCertReq", "PYXKM_CreateNewKeyDb",
        "PYXKM_CreateSelfSignedCert", "PYXKM_DeleteKey", "PYXKM_DeleteRequestKeyPair",
        "PYXKM_ExportCert", "PYXKM_ExportKeys", "PYXKM_ExtractCertListFromPKCS7Data",
        "PYXKM_Free", "PYXKM_FreeCertItemList", "PYXKM_FreeDNItem", "PYXKM_FreeEPKIItem",
        "PYXKM_FreeKeyItem", "PYXKM_FreeKeyItemList", "PYXKM_FreeLabelList",
        "PYXKM_FreePrivKeyInfoItem", "PYXKM_FreeReqKeyItem", "PYXKM_GetDefaultKeyItem",
        "PYXKM_GetEPKIItemFromPrivateKey", "PYXKM_GetKeyDbLabelList", "PYXKM_GetKeyItemByLabel",
        "PYXKM_GetKeyItemListByLabel", "PYXKM_GetKeyItemsByPublicKey",
        "PYXKM_GetMaxCryptoKeySize", "PYXKM_GetPrivKeyInfoItemFromEPKIItem",
        "PYXKM_GetReqKeyDbLabelList", "PYXKM_GetReqKeyItemByLabel",
        "PYXKM_GetUnsignedCertFromCert", "PYXKM_ImportKeysFromPFXFile", "PYXKM_Init",
        "PYXKM_InitDNItem", "PYXKM_InitEPKIItem", "PYXKM_InsertKey", "PYXKM_InsertReqKey",
        "PYXKM_IsPrivateKeyPresent", "PYXKM_IssueCert", "PYXKM_Kdb2Kyr", "PYXKM_Kyr2Kdb",
        "PYXKM_Malloc", "PYXKM_OpenKeyDb", "PYXKM_ReCreateCertReq", "PYXKM_Realloc",
        "PYXKM_ReceiveCert", "PYXKM_RenewCert", "PYXKM_SetDefaultKeyByLabel",
        "PYXKM_SetTrustStatus", "PYXKM_StartTrace", "PYXKM_StashKeyDbPwd", "PYXKM_StoreCACert",
        "PYXKM_Strdup", "PYXKM_ValidateCertChain"};
    ASSERT_EQ(expected.size(), 55u);
    std::set<std::string> taken = symbols("--undefined-only", "libpyxkeyjni.so", "PYXKM_");
    EXPECT_EQ(taken, expected);
    std::set<std::string> offered = symbols("--defined-only", "libpyxkeyadmin.so", "PYXKM_");
    for (const std::string& name : taken)
        EXPECT_EQ(offered.count(name), 1u) << name;
}

TEST(KeyJni, LinkedToTheKeyManagementLibraryAndNotToTheJvm) {
    std::string out;
    ASSERT_EQ(pyxtest::run("readelf -d " + pyxtest::bin_dir() + "/libpyxkeyjni.so", &out), 0);
    EXPECT_NE(out.find("[libpyxkeyadmin.so]"), std::string::npos) << out;
    EXPECT_EQ(out.find("libjvm"), std::string::npos) << out;
    std::set<std::string> exported = symbols("--defined-only", "libpyxkeyjni.so", "");
    size_t natives = 0;
    for (const std::string& name : exported)
        natives += name.rfind("Java_com_orvo_pyx_certdesk_basic_", 0) == 0;
    EXPECT_EQ(natives, 36u);
    EXPECT_EQ(exported.count("pyxkjni_SCCSInfo"), 1u);
    EXPECT_EQ(exported.count("pyxkjni_Copyright"), 1u);
    EXPECT_EQ(exported.size(), 38u);
    EXPECT_EQ(exported.count("Java_com_orvo_pyx_certdesk_basic_CMSKeyDatabase_c_1CreateNewSelfSigedCertificate"),
              1u);
}

}  // namespace
