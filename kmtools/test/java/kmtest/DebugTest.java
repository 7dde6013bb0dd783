package kmtest;

import com.orvo.pyx.certdesk.basic.CMSKeyDatabase;
import com.orvo.pyx.certdesk.basic.EncryptedPrivateKeyInfoItem;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Base64;
import java.util.HexFormat;
import java.util.List;

/** The debug lines of CERTDOCK_JNI_DEBUG, read from a second JVM's standard error. */
public final class DebugTest {
    static final String DB_PWD = "Dbg-secret-1";
    static final String NEW_PWD = "Dbg-secret-2";
    static final String KEY_PWD = "Key-secret-3";

    /** The second JVM: a few natives with the debug flag on. */
    public static final class Child {
        public static void main(String[] args) throws Exception {
            Check.load();
            CMSKeyDatabase db = new CMSKeyDatabase();
            String kdb = args[0];
            Check.eq("create", 0, db.c_CreateNewKeyDb(kdb, DB_PWD, 0));
            Check.eq("self-signed", 0, db.c_CreateNewSelfSigedCertificate(
                    kdb, DB_PWD, 0, "dbg", true, 1024, CertificateTest.dn("Dbg", "DE"), 30, null,
                    false));
            Check.eq("labels", 0, db.c_BuildKeyLabelList(kdb, DB_PWD));
            Check.yes("item", db.c_GetKeyItemByLabel(kdb, DB_PWD, "dbg", false) != null);
            Check.yes("change", db.c_ChangeKeyDbPwd(kdb, DB_PWD, NEW_PWD, 0));
            Check.yes("stash", db.c_StashKeyDbPwd(kdb, NEW_PWD));
            byte[] pki = java.nio.file.Files.readAllBytes(java.nio.file.Path.of(args[1]));
            EncryptedPrivateKeyInfoItem epki = db.c_EncryptPrivateKey(pki.length, pki, KEY_PWD);
            Check.yes("encrypt", epki != null);
            if (epki != null)
                Check.yes("decrypt", db.c_DecryptPrivateKey(epki.der.length, epki.der, KEY_PWD)
                          != null);
            Check.done();
        }
    }

    public static void main(String[] args) throws Exception {
        String kdb = Check.file("dbg.kdb");
        String key = Check.file("k.pem");
        String p8 = Check.file("k.p8");
        Check.run("openssl", "genrsa", "-out", key, "1024");
        Check.run("openssl", "pkcs8", "-topk8", "-nocrypt", "-in", key, "-outform", "DER",
                  "-out", p8);
        byte[] pki = java.nio.file.Files.readAllBytes(java.nio.file.Path.of(p8));
        List<String> command = new ArrayList<>();
        command.add(ProcessHandle.current().info().command().orElse("java"));
        command.add("-Xcheck:jni");
        command.add("-cp");
        command.add(System.getProperty("java.class.path"));
        command.add("-Djava.library.path=" + System.getProperty("java.library.path"));
        command.add(Child.class.getName());
        command.add(kdb);
        command.add(p8);
        ProcessBuilder pb = new ProcessBuilder(command);
        pb.environment().put("CERTDOCK_JNI_DEBUG", "on");
        Process p = pb.start();
        p.getOutputStream().close();
        Thread outReader = new Thread(() -> {
            try {
                System.out.write(Check.readAll(p.getInputStream()));
            } catch (java.io.IOException e) {
                System.out.println("child output: " + e);
            }
        });
        outReader.start();
        String err = new String(Check.readAll(p.getErrorStream()), StandardCharsets.ISO_8859_1);
        outReader.join();
        Check.eq("child exit", 0, p.waitFor());

        String[] present = {
            "JNI_DEBUG......debugMsgEnvExist=on\n",
            "JNI_DEBUG......staticInit: DLL_PROCESS_ATTACH\n",
            "JNI_DEBUG......DllMain(): DLL_PROCESS_ATTACH\n",
            "JNI_DEBUG......cKeyDbFileName = " + kdb + "\n",
            "JNI_DEBUG......cKeyLabel = dbg\n",
            "JNI_DEBUG......cLabel = dbg\n",
            "JNI_DEBUG......c_ChangeKeyDbPwd......\n",
            "JNI_DEBUG......to call PYXKM_CreateSelfSignedCert()\n",
            "JNI_DEBUG......PYXKM_GetEPKIItemFromPrivateKey returns 0\n",
            "JNI_DEBUG......DllMain(): DLL_PROCESS_DETACH\nJNI_DEBUG......staticFini: DLL_PROCESS_DETACH\n",
        };
        for (String line : present)
            Check.yes("debug line " + line.trim(), err.contains(line));
        String[] absent = {
            DB_PWD, NEW_PWD, KEY_PWD, "DLL_THREAD", "WARNING",
            HexFormat.of().formatHex(pki, 0, 24), HexFormat.of().withUpperCase().formatHex(pki, 0, 24),
            Base64.getEncoder().encodeToString(pki).substring(0, 24),
        };
        for (String text : absent)
            Check.yes("not in the debug output: " + text, !err.contains(text));
        if (!err.contains("JNI_DEBUG......staticInit"))
            System.out.println(err);
        Check.done();
    }
}
