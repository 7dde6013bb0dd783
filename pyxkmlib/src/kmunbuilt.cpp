// Engines that later work builds: each answers "unsupported" and touches
// nothing until then.
#include "kmengines.h"

int KMCMS_Kyr2Kdb(const char*, const char*, const char*, const char*) {
    return PYXKM_ERR_UNSUPPORTED_OPTION;
}

int KMCMS_Kdb2Kyr(const char*, const char*, const char*, const char*) {
    return PYXKM_ERR_UNSUPPORTED_OPTION;
}

int KMWEBDB_DetectRealPassword(const char*, const char*, char*, unsigned int) {
    return PYXKM_ERR_UNSUPPORTED_OPTION;
}
