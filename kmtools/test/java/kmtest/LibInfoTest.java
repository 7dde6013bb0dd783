package kmtest;

import com.orvo.pyx.certdesk.basic.KMSystem;
import java.io.File;
import java.nio.charset.StandardCharsets;

/** The system natives, in a second JVM whose standard output is read. */
public final class LibInfoTest {
    /** The second JVM: initialises with the trace on and prints the library's section. */
    public static final class Child {
        public static void main(String[] args) {
            System.loadLibrary("pyxkeyjni");
            KMSystem system = new KMSystem();
            int init = system.c_PYXKMInit(true);
            boolean strong = system.c_IsUSSharedLibraryLoaded();
            int printed = system.c_ShowLibInfo();
            System.err.println("INIT " + init + " STRONG " + strong + " PRINTED " + printed);
        }
    }

    public static void main(String[] args) throws Exception {
        File dir = Check.tmp().toFile();
        ProcessBuilder pb = new ProcessBuilder(
                ProcessHandle.current().info().command().orElse("java"), "-Xcheck:jni", "-cp",
                System.getProperty("java.class.path"),
                "-Djava.library.path=" + System.getProperty("java.library.path"),
                Child.class.getName());
        pb.directory(dir);
        pb.environment().remove("CERTDOCK_JNI_DEBUG");
        File err = new File(dir, "err.txt");
        pb.redirectError(err);
        Process p = pb.start();
        p.getOutputStream().close();
        String out = new String(Check.readAll(p.getInputStream()), StandardCharsets.ISO_8859_1);
        Check.eq("child exit", 0, p.waitFor());
        String report = new String(java.nio.file.Files.readAllBytes(err.toPath()),
                                   StandardCharsets.ISO_8859_1);
        Check.yes("no warnings: " + report, !report.contains("WARNING"));
        Check.yes("section heading", out.startsWith("PYXKEYJNI\n============\n@(#)CompanyName:"));
        Check.yes("own block", out.contains("@(#)OriginalFilename: libpyxkeyjni.so\n"));
        Check.yes("empty line after it", out.endsWith("\n\n"));
        Check.yes("returns its length: " + report,
                  report.contains("INIT 0 STRONG true PRINTED " + out.length() + "\n"));
        Check.yes("trace file", new File(dir, "jnitrace").exists());
        Check.done();
    }
}
