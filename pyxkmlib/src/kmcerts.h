// Writers of certificate files.
#ifndef KMCERTS_H
#define KMCERTS_H

class PYXASNx509Certificate;
class PYXBuffer;

// An armour file of type "CERTIFICATE"; 0 or the encoder's or writer's code.
int KMCMS_WriteCertToBase64ArmorFile(const char* fileName,
                                     const PYXASNx509Certificate& certificate);
// The bytes as they are; 0, 80 when the file cannot be made, 83 when the
// write or the close fails (the partial file is removed).
int KMCMS_WriteCertToDERFile(const char* fileName, const PYXBuffer& der);

// Writes the bytes to a new file (0600) beside the name and renames it over
// the name: 0, 80 or 83; a failure leaves the name as it was.
int kmWriteFileReplacing(const char* fileName, const PYXBuffer& bytes);

// One element of DER: the tag, a definite length, the content.
PYXBuffer kmDerElement(unsigned char tag, const PYXBuffer& content);

// Removes a file a writer left half written; only a regular file goes.
void kmRemovePartialFile(const char* fileName);

#endif
