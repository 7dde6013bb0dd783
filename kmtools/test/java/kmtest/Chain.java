package kmtest;

import com.orvo.pyx.certdesk.basic.CMSKeyDatabase;
import com.orvo.pyx.certdesk.basic.DNItem;
import java.io.ByteArrayOutputStream;

/** A database holding an outside root and intermediate and our leaf under them. */
final class Chain {
    static final String P = "Chain-p1";
    final String dir;
    final String kdb;

    Chain(CMSKeyDatabase db, String name) throws Exception {
        dir = Check.tmp().resolve(name).toString();
        java.nio.file.Files.createDirectories(java.nio.file.Path.of(dir));
        kdb = dir + "/chain.kdb";
        Check.eq(name + ": create", 0, db.c_CreateNewKeyDb(kdb, P, 0));
        sh("printf 'basicConstraints=critical,CA:true\\nkeyUsage=keyCertSign,cRLSign\\n' > ca.ext"
           + " && openssl req -x509 -newkey rsa:1024 -nodes -keyout root.key -out root.pem"
           + " -days 30 -subj /CN=Root/C=DE -sha1 -addext basicConstraints=critical,CA:true"
           + " -addext keyUsage=keyCertSign,cRLSign"
           + " && openssl req -newkey rsa:1024 -nodes -keyout int.key -out int.csr -subj /CN=Int"
           + " && openssl x509 -req -in int.csr -CA root.pem -CAkey root.key -set_serial 10"
           + " -days 30 -sha1 -extfile ca.ext -out int.pem");
        Check.eq(name + ": store root", 0, db.c_AddCaCert(kdb, P, "root", dir + "/root.pem", true));
        Check.eq(name + ": store intermediate", 0,
                 db.c_AddCaCert(kdb, P, "int", dir + "/int.pem", true));
        DNItem subject = new DNItem("Leaf", null, "Org", null, null, null, "FR", null, null);
        Check.eq(name + ": leaf request", 0,
                 db.c_CreateNewCertRequest(kdb, P, "leaf", 1024, subject, dir + "/leaf.arm", true));
        sh("openssl x509 -req -in leaf.arm -CA int.pem -CAkey int.key -set_serial 11 -days 30"
           + " -sha1 -out leaf.pem");
        Check.eq(name + ": receive leaf", 0, db.c_ReceiveCert(kdb, P, dir + "/leaf.pem", true, true));
    }

    String path(String file) {
        return dir + "/" + file;
    }

    byte[] der(String pem) throws Exception {
        return Check.run("openssl", "x509", "-in", path(pem), "-outform", "DER");
    }

    byte[] sh(String script) throws Exception {
        return Check.run("sh", "-c", "cd '" + dir + "' && " + script);
    }

    /** The chain input of the validation: each DER after its 3-byte length. */
    static byte[] chainBuffer(byte[]... ders) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        for (byte[] d : ders) {
            out.write((d.length >> 16) & 0xFF);
            out.write((d.length >> 8) & 0xFF);
            out.write(d.length & 0xFF);
            out.writeBytes(d);
        }
        return out.toByteArray();
    }
}
