package kmtest;

import com.orvo.pyx.certdesk.basic.CertificateItem;
import com.orvo.pyx.certdesk.basic.DNItem;
import com.orvo.pyx.certdesk.basic.KeyItem;

/** Natives of the test-only library: the builders over hand-made items. */
public final class KmProbe {
    static {
        System.loadLibrary("kmprobe");
    }

    private KmProbe() {}

    /** The expiry the key-management library keeps for a database. */
    public static native long expireTime(String keyDbFileName, String keyDbPwd);

    /** A list of two items of the given certificate: without and with serial text. */
    public static native CertificateItem[] certItems(byte[] der, int notBefore, int notAfter);

    /** A name with common name, country and the two optional values given. */
    public static native DNItem dnItem(String first, String second);

    /** A key item whose certificate flag is clear while a list is attached. */
    public static native KeyItem keyItemWithoutCertFlag(byte[] der);

    /** The text handed to Java for these bytes. */
    public static native String text(byte[] bytes);

    /** The one-array builder over a class that lacks its constructor. */
    public static native Object missingConstructor();
}
