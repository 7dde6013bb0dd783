package kmtest;

import com.orvo.pyx.certdesk.basic.CMSKeyDatabase;
import java.io.File;

/** Every native with each required text missing: its refusal, and nothing opened or made. */
public final class ArgumentTest {
    interface Call {
        Object run(CMSKeyDatabase db, String[] s);
    }

    /** A native, the number of required texts it takes first in s, and its refusal. */
    static final class Case {
        final String name;
        final int texts;
        final Object refusal;
        final Call call;

        Case(String name, int texts, Object refusal, Call call) {
            this.name = name;
            this.texts = texts;
            this.refusal = refusal;
            this.call = call;
        }
    }

    public static void main(String[] args) throws Exception {
        Check.load();
        File dir = Check.tmp().resolve("args").toFile();
        Check.yes("directory", dir.mkdir());
        String f = new File(dir, "a.kdb").getPath();
        String c = new File(dir, "c.arm").getPath();
        String r = new File(dir, "r.arm").getPath();
        String x = new File(dir, "x.pfx").getPath();
        String k = new File(dir, "k.kyr").getPath();
        byte[] b = {0x30, 0x00};
        Integer code = 57;
        Object none = null;
        Boolean no = false;
        Case[] cases = {
            new Case("c_CreateNewKeyDb", 2, code, (db, s) -> db.c_CreateNewKeyDb(s[0], s[1], 0)),
            new Case("c_OpenKeyDb", 2, code, (db, s) -> db.c_OpenKeyDb(s[0], s[1])),
            new Case("c_ChangeKeyDbPwd", 3, no, (db, s) -> db.c_ChangeKeyDbPwd(s[0], s[1], s[2], 0)),
            new Case("c_StashKeyDbPwd", 2, no, (db, s) -> db.c_StashKeyDbPwd(s[0], s[1])),
            new Case("c_BuildKeyLabelList", 2, code, (db, s) -> db.c_BuildKeyLabelList(s[0], s[1])),
            new Case("c_GetKeyItemByLabel", 3, none,
                     (db, s) -> db.c_GetKeyItemByLabel(s[0], s[1], s[2], false)),
            new Case("c_GetKeyItemListByLabel", 3, none,
                     (db, s) -> db.c_GetKeyItemListByLabel(s[0], s[1], s[2])),
            new Case("c_IsPrivateKeyPresent", 3, no,
                     (db, s) -> db.c_IsPrivateKeyPresent(s[0], s[1], s[2])),
            new Case("c_EncryptPrivateKey", 1, none,
                     (db, s) -> db.c_EncryptPrivateKey(b.length, b, s[0])),
            new Case("c_DecryptPrivateKey", 1, none,
                     (db, s) -> db.c_DecryptPrivateKey(b.length, b, s[0])),
            new Case("c_CreateNewSelfSigedCertificate", 3, code,
                     (db, s) -> db.c_CreateNewSelfSigedCertificate(
                             s[0], s[1], 2, s[2], false, 1024, CertificateTest.dn("A", "DE"), 30,
                             c, true)),
            new Case("c_CreateNewCertRequest", 4, code,
                     (db, s) -> db.c_CreateNewCertRequest(
                             s[0], s[1], s[2], 1024, CertificateTest.dn("A", "DE"), s[3], true)),
            new Case("c_IssueCertificate", 5, code,
                     (db, s) -> db.c_IssueCertificate(s[0], s[1], s[2], 2, "0x01", 30, s[3], s[4],
                                                      true)),
            new Case("c_DeleteKeyByLabel", 3, code,
                     (db, s) -> db.c_DeleteKeyByLabel(s[0], s[1], s[2], false)),
            new Case("c_GetDefaultKeyItem", 2, none, (db, s) -> db.c_GetDefaultKeyItem(s[0], s[1])),
            new Case("c_GetKeyItemsByPublicKey", 2, none,
                     (db, s) -> db.c_GetKeyItemsByPublicKey(s[0], s[1], b.length, b)),
            new Case("c_InsertKey", 3, code,
                     (db, s) -> db.c_InsertKey(s[0], s[1], s[2], b.length, b, b.length, b, false,
                                               false)),
            new Case("c_InsertReqKey", 3, code,
                     (db, s) -> db.c_InsertReqKey(s[0], s[1], s[2], b.length, b, b.length, b)),
            new Case("c_SetDefaultKey", 3, code, (db, s) -> db.c_SetDefaultKey(s[0], s[1], s[2])),
            new Case("c_SetKeyTrust", 3, code, (db, s) -> db.c_SetKeyTrust(s[0], s[1], s[2], true)),
            new Case("c_ExportToPFXFile", 4, code,
                     (db, s) -> db.c_ExportToPFXFile(s[0], s[1], s[2], s[3], new String[] {"a"})),
            new Case("c_ImportFromPFXFile", 4, code,
                     (db, s) -> db.c_ImportFromPFXFile(s[0], s[1], s[2], s[3])),
            new Case("c_ReceiveCert", 3, code,
                     (db, s) -> db.c_ReceiveCert(s[0], s[1], s[2], false, false)),
            new Case("c_AddCaCert", 4, code, (db, s) -> db.c_AddCaCert(s[0], s[1], s[2], s[3], false)),
            new Case("c_ExtractCert", 4, code,
                     (db, s) -> db.c_ExtractCert(s[0], s[1], s[2], s[3], false)),
            new Case("c_ExtractCertReq", 4, code,
                     (db, s) -> db.c_ExtractCertReq(s[0], s[1], s[2], s[3])),
            new Case("c_Kyr2Kdb", 4, code, (db, s) -> db.c_Kyr2Kdb(s[0], s[1], s[2], s[3])),
            new Case("c_Kdb2Kyr", 4, code, (db, s) -> db.c_Kdb2Kyr(s[0], s[1], s[2], s[3])),
            new Case("c_CheckCertAsRenewal", 2, no,
                     (db, s) -> db.c_CheckCertAsRenewal(s[0], s[1], b.length, b)),
            new Case("c_RenewCert", 2, code, (db, s) -> db.c_RenewCert(s[0], s[1], b.length, b)),
            new Case("c_ExtractCertFromPKCS7Data", 1, none,
                     (db, s) -> db.c_ExtractCertFromPKCS7Data(s[0], false)),
            new Case("c_ValidateCertificateChain", 2, no,
                     (db, s) -> db.c_ValidateCertificateChain(s[0], s[1], b, b.length)),
        };
        // The texts each native gets when none is missing, in the order it takes them.
        String[] valid = {f, "Arg-pw1", "label", r, c, x, k};
        CMSKeyDatabase db = new CMSKeyDatabase();
        for (Case cs : cases) {
            for (int missing = 0; missing < cs.texts; ++missing) {
                String[] s = valid.clone();
                if (cs.name.equals("c_IssueCertificate") || cs.name.equals("c_CreateNewCertRequest"))
                    s = new String[] {f, "Arg-pw1", "label", r, c};
                if (cs.name.endsWith("PFXFile"))
                    s = new String[] {f, "Arg-pw1", x, "Pfx-pw1"};
                if (cs.name.equals("c_Kyr2Kdb"))
                    s = new String[] {k, "Kyr-pw1", f, "Arg-pw1"};
                if (cs.name.equals("c_Kdb2Kyr"))
                    s = new String[] {f, "Arg-pw1", k, "Kyr-pw1"};
                if (cs.name.equals("c_AddCaCert") || cs.name.equals("c_ExtractCert"))
                    s = new String[] {f, "Arg-pw1", "label", c};
                if (cs.name.equals("c_ReceiveCert"))
                    s = new String[] {f, "Arg-pw1", c};
                if (cs.name.equals("c_ExtractCertFromPKCS7Data"))
                    s = new String[] {c};
                if (cs.name.endsWith("PrivateKey"))
                    s = new String[] {"Key-pw1"};
                s[missing] = null;
                Check.eq(cs.name + " without text " + missing, cs.refusal, cs.call.run(db, s));
            }
        }
        Check.eq("self-signed without a name", 108, db.c_CreateNewSelfSigedCertificate(
                f, "Arg-pw1", 2, "label", false, 1024, null, 30, c, true));
        Check.eq("new request without a name", 108, db.c_CreateNewCertRequest(
                f, "Arg-pw1", "label", 1024, null, r, true));
        Check.eq("export without labels", 57, db.c_ExportToPFXFile(f, "Arg-pw1", x, "Pfx-pw1", null));
        String[] left = dir.list();
        Check.eq("files made", 0, left == null ? -1 : left.length);
        Check.done();
    }
}
