// The installer's helper libraries, as the installation tools call them.
//
// setupkit.dll is imported by ordinal (the export "ordinal_N"); every entry
// takes texts and answers nothing its callers use. isapisetuplib.dll is
// bound by name; its results are negative on failure.
#ifndef SETUPKIT_H
#define SETUPKIT_H

extern "C" {

typedef int (*SetupKitText1)(const char* a);
typedef int (*SetupKitText2)(const char* a, const char* b);
typedef int (*SetupKitText3)(const char* a, const char* b, const char* c);

// ordinal_2, ordinal_7, ordinal_9, ordinal_10: one text; ordinal_13: two;
// ordinal_5: three.

// installIIS(version code, filter library file name, URL path, installation
// root, description, 0) and uninstallIIS(version code, URL path, 0).
typedef int (*InstallIISFunction)(int version, const char* filter, const char* urlPath,
                                  const char* root, const char* description, int reserved);
typedef int (*UninstallIISFunction)(int version, const char* urlPath, int reserved);
}

#endif
