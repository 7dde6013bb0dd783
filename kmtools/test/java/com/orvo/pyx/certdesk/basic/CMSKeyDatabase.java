package com.orvo.pyx.certdesk.basic;

import java.util.ArrayList;
import java.util.List;

/** Stand-in for the GUI's key-database class: its natives and label callbacks. */
public class CMSKeyDatabase {
    public final List<String> keyLabels = new ArrayList<>();
    public final List<String> reqLabels = new ArrayList<>();

    public void addKeyLabel(String label) {
        keyLabels.add(label);
    }

    public void addReqKeyLabel(String label) {
        reqLabels.add(label);
    }

    public native int c_CreateNewKeyDb(String keyDbFileName, String keyDbPwd, long expireTime);

    public native int c_OpenKeyDb(String keyDbFileName, String keyDbPwd);

    public native boolean c_ChangeKeyDbPwd(String keyDbFileName, String oldKeyDbPwd,
                                           String newKeyDbPwd, long newExpireTime);

    public native boolean c_StashKeyDbPwd(String keyDbFileName, String keyDbPwd);

    public native int c_BuildKeyLabelList(String keyDbFileName, String keyDbPwd);

    public native KeyItem c_GetKeyItemByLabel(String keyDbFileName, String keyDbPwd,
                                              String keyLabel, boolean request);

    public native KeyItem[] c_GetKeyItemListByLabel(String keyDbFileName, String keyDbPwd,
                                                    String keyLabel);

    public native boolean c_IsPrivateKeyPresent(String keyDbFileName, String keyDbPwd,
                                                String keyLabel);

    public native EncryptedPrivateKeyInfoItem c_EncryptPrivateKey(int length, byte[] privateKeyInfo,
                                                                  String password);

    public native PrivateKeyInfoItem c_DecryptPrivateKey(int length, byte[] encryptedPrivateKeyInfo,
                                                         String password);

    public native int c_CreateNewSelfSigedCertificate(String keyDbFileName, String keyDbPwd,
                                                      int version, String keyLabel,
                                                      boolean setAsDefault, int keySize,
                                                      DNItem subject, int numValidDays,
                                                      String certFileName,
                                                      boolean saveAsBase64EncodedData);

    public native int c_CreateNewCertRequest(String keyDbFileName, String keyDbPwd,
                                             String keyLabel, int keySize, DNItem subject,
                                             String certReqFileName, boolean newKey);

    public native int c_IssueCertificate(String keyDbFileName, String keyDbPwd,
                                         String issuerKeyLabel, int version, String serialNumber,
                                         int numValidDays, String certReqFileName,
                                         String certFileName, boolean saveAsBase64EncodedData);

    public native int c_DeleteKeyByLabel(String keyDbFileName, String keyDbPwd, String keyLabel,
                                         boolean request);

    public native KeyItem c_GetDefaultKeyItem(String keyDbFileName, String keyDbPwd);

    public native KeyItem[] c_GetKeyItemsByPublicKey(String keyDbFileName, String keyDbPwd,
                                                     int length, byte[] publicKey);

    public native int c_InsertKey(String keyDbFileName, String keyDbPwd, String keyLabel,
                                  int certLength, byte[] certificate, int epkiLength,
                                  byte[] encryptedPrivateKeyInfo, boolean isTrusted,
                                  boolean isDefault);

    public native int c_InsertReqKey(String keyDbFileName, String keyDbPwd, String keyLabel,
                                     int reqLength, byte[] certificateRequest, int epkiLength,
                                     byte[] encryptedPrivateKeyInfo);

    public native int c_SetDefaultKey(String keyDbFileName, String keyDbPwd, String keyLabel);

    public native int c_SetKeyTrust(String keyDbFileName, String keyDbPwd, String keyLabel,
                                    boolean isTrusted);

    public native int c_ExportToPFXFile(String keyDbFileName, String keyDbPwd, String pfxFileName,
                                        String pfxPwd, String[] exportLabels);

    public native int c_ImportFromPFXFile(String keyDbFileName, String keyDbPwd,
                                          String pfxFileName, String pfxPwd);

    public native int c_ReceiveCert(String keyDbFileName, String keyDbPwd, String certFileName,
                                    boolean isBase64, boolean setAsDefault);

    public native int c_AddCaCert(String keyDbFileName, String keyDbPwd, String keyLabel,
                                  String certFileName, boolean isBase64);

    public native int c_ExtractCert(String keyDbFileName, String keyDbPwd, String keyLabel,
                                    String certFileName, boolean saveAsBase64EncodedData);

    public native int c_ExtractCertReq(String keyDbFileName, String keyDbPwd, String keyLabel,
                                       String certReqFileName);

    public native int c_Kyr2Kdb(String kyrFileName, String kyrPwd, String keyDbFileName,
                                String keyDbPwd);

    public native int c_Kdb2Kyr(String keyDbFileName, String keyDbPwd, String kyrFileName,
                                String kyrPwd);

    public native boolean c_CheckCertAsRenewal(String keyDbFileName, String keyDbPwd, int length,
                                               byte[] certificate);

    public native int c_RenewCert(String keyDbFileName, String keyDbPwd, int length,
                                  byte[] certificate);

    public native CertificateItem[] c_ExtractCertFromPKCS7Data(String certFileName,
                                                               boolean isBase64);

    public native boolean c_ValidateCertificateChain(String keyDbFileName, String keyDbPwd,
                                                     byte[] certificateChain, int length);
}
