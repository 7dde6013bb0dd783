// Password detection and companion file names.
#ifndef KMNAMES_H
#define KMNAMES_H

// Finds which form of the password opens the key database (the whole text
// up to outSize - 1 characters, its first 8, its first 32) and leaves it in
// out; 0 or a code.
int KMCMS_DetectRealPassword(const char* keyDbFileName, const char* password, char* out,
                             unsigned int outSize);

// out receives fileName with its extension replaced by extension (which
// includes its '.'); out holds fileName, extension and a zero. 0 or 106.
int KMCMS_ChangeFileExtension(char* out, const char* fileName, const char* extension);

// True when the name's own extension is that of a database's request-key or
// CRL file.
bool kmIsCompanionFileName(const char* fileName);

#endif
