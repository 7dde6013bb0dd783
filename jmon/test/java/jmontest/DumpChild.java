package jmontest;

import com.orvo.vko.sm.util.process.Win32ProcessGlue;

/** A child JVM that asks itself for a thread dump, then lets it be written. */
public final class DumpChild {
    public static void main(String[] args) throws Exception {
        Win32ProcessGlue.pokeVMThreadDump();
        Thread.sleep(1500);
        System.out.flush();
    }
}
