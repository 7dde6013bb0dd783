// Password detection and companion file names.
#include "kmnames.h"

#include <string.h>

#include <memory>

#include "kmerrors.h"
#include "kmrecords.h"
#include "pyxdbmanager.h"

namespace {

// One open of the database with the text in out.
enum class Attempt { Opened, Refused, Ended };

Attempt tryPassword(const char* keyDbFileName, const char* password, int& code) {
    try {
        std::unique_ptr<PYXDBManager> manager(KMCMS_ConnectKeyDb(keyDbFileName, password, 0));
        return Attempt::Opened;
    } catch (const PYXException& e) {
        KMCMS_TraceException(e);
        code = KMCMS_SetExceptionGlobals(e);
        if (code == PYXKM_ERR_UNKNOWN)
            code = PYXKM_ERR_DATABASE_PASSWORD_CORRUPTION;
        return Attempt::Refused;
    } catch (const PYXBadAlloc&) {
        code = PYXKM_ERR_MEMORY_ALLOCATE;
    } catch (int thrown) {
        code = thrown;
    } catch (...) {
        code = PYXKM_ERR_UNKNOWN;
    }
    return Attempt::Ended;
}

// The start of the last path component.
const char* lastComponent(const char* path) {
    const char* start = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            start = p + 1;
    return start;
}

}  // namespace

int KMCMS_DetectRealPassword(const char* keyDbFileName, const char* password, char* out,
                             unsigned int outSize) {
    if (!out || outSize == 0)
        return PYXKM_ERR_NULL_PARAMETER;
    memset(out, 0, outSize);
    if (!password)
        return PYXKM_ERR_NULL_PARAMETER;
    size_t length = strlen(password);
    memcpy(out, password, length < outSize - 1 ? length : outSize - 1);

    int code = 0;
    Attempt a = tryPassword(keyDbFileName, out, code);
    int firstCode = code;
    if (a == Attempt::Refused && length > 8 && outSize > 8) {
        memset(out, 0, outSize);
        memcpy(out, password, 8);
        a = tryPassword(keyDbFileName, out, code);
    }
    if (a == Attempt::Refused && length > 32 && outSize > 32) {
        memset(out, 0, outSize);
        memcpy(out, password, 32);
        a = tryPassword(keyDbFileName, out, code);
    }
    switch (a) {
    case Attempt::Opened:
        return 0;
    case Attempt::Ended:
        memset(out, 0, outSize);
        return code;
    case Attempt::Refused:
        break;
    }
    memset(out, 0, outSize);
    return firstCode;
}

int KMCMS_ChangeFileExtension(char* out, const char* fileName, const char* extension) {
    if (!out || !extension)
        return PYXKM_ERR_NULL_PARAMETER;
    if (!fileName || !*fileName) {
        *out = '\0';
        return PYXKM_ERR_INVALID_KEYDB_NAME;
    }
    strcpy(out, fileName);
    // Only the last component is searched: a '.' in a folder name is no extension.
    char* component = out + (lastComponent(fileName) - fileName);
    char* dot = strrchr(component, '.');
    if (!dot) {
        strcat(out, extension);
        return 0;
    }
    if (dot == component) {
        *out = '\0';
        return PYXKM_ERR_INVALID_KEYDB_NAME;
    }
    if (strcmp(dot, extension) == 0)
        strcat(out, extension);
    else
        strcpy(dot, extension);
    return 0;
}

bool kmIsCompanionFileName(const char* fileName) {
    if (!fileName)
        return false;
    const char* dot = strrchr(lastComponent(fileName), '.');
    return dot && (strcmp(dot, ".rdb") == 0 || strcmp(dot, ".crl") == 0);
}
