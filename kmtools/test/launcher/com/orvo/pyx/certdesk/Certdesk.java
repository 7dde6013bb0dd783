package com.orvo.pyx.certdesk;

import java.lang.management.ManagementFactory;

/** Stand-in for the GUI's main class: shows what the launcher gave the runtime. */
public class Certdesk {
    public static void main(String[] args) {
        for (String a : ManagementFactory.getRuntimeMXBean().getInputArguments())
            System.out.println("OPT " + a);
        for (String a : args)
            System.out.println("ARG " + a);
        System.getProperties().stringPropertyNames().stream()
                .filter(n -> n.startsWith("certdock."))
                .sorted()
                .forEach(n -> System.out.println("PROP " + n + "=" + System.getProperty(n)));
        System.out.println("CP " + System.getProperty("java.class.path"));
        System.out.println("PATH " + System.getenv("PATH"));
    }
}
