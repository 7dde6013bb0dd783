// The provider's whole contact with the crypto kit: one traced wrapper per kit
// call, which turns a non-zero status into PYXKRYException with the call's
// name, "() returned error " and the status, and the reference-counted holders
// of kit algorithm and key objects.
//
// Holders count their sharers in a plain integer: copies of one holder are
// used on one thread at a time (the process-wide random generator only under
// its mutex).
#ifndef BSAFEUTILITY_H
#define BSAFEUTILITY_H

#include "bsafetable.h"
#include "kit.h"

class BSAFEUtility {
public:
    class Algorithm {
    public:
        // No kit object yet: one comes later by assignment.
        explicit Algorithm(int row);
        // A kit object set to the row's algorithm with the info (copied by
        // the kit). On row 18 a null info leaves the object without info, for
        // parameter generation to fill. 572005 when the kit refuses.
        Algorithm(int row, const void* info);
        Algorithm(const Algorithm& other);
        Algorithm& operator=(const Algorithm& other);
        ~Algorithm();

        KIT_ALGORITHM_OBJ getObject() const;
        int getRow() const;

    private:
        struct Body;
        void release();
        Body* m_body;
    };

    class Key {
    public:
        // A kit key object without key data, for key generation to fill.
        Key();
        // A kit key object holding the data (copied by the kit); 572008 when
        // the kit refuses it.
        Key(KIT_KEY_INFO_TYPE type, const void* data);
        Key(const Key& other);
        Key& operator=(const Key&) = delete;
        ~Key();

        KIT_KEY_OBJ getObject() const;

    private:
        struct Body;
        Body* m_body;
    };

    static void createAlgorithmObject(KIT_ALGORITHM_OBJ* object);
    static void destroyAlgorithmObject(KIT_ALGORITHM_OBJ* object);
    static void createKeyObject(KIT_KEY_OBJ* key);
    static void destroyKeyObject(KIT_KEY_OBJ* key);
    static void getKeyInfo(void** info, KIT_KEY_OBJ key, KIT_KEY_INFO_TYPE type);

    static void digestInit(KIT_ALGORITHM_OBJ object, KIT_KEY_OBJ key, KIT_CHOOSER chooser,
                           KIT_SURRENDER_CTX surrender);
    static void digestUpdate(KIT_ALGORITHM_OBJ object, const unsigned char* data,
                             unsigned int length, KIT_SURRENDER_CTX surrender);
    static void digestFinal(KIT_ALGORITHM_OBJ object, unsigned char* out, unsigned int* outLength,
                            unsigned int maxOutLength, KIT_SURRENDER_CTX surrender);
    // A digest's running state kept in slot 0 or 1, and the digest of a
    // slot's prefix followed by the data.
    static void digestSaveState(KIT_ALGORITHM_OBJ object, unsigned int slot);
    static void digestFromState(KIT_ALGORITHM_OBJ object, unsigned int slot,
                                const unsigned char* data, unsigned int length, unsigned char* out,
                                unsigned int* outLength, unsigned int maxOutLength);
    // The same taken count times over.
    static void digestIterateFromState(KIT_ALGORITHM_OBJ object, unsigned int slot,
                                       const unsigned char* data, unsigned int length,
                                       unsigned int count, unsigned char* out,
                                       unsigned int* outLength, unsigned int maxOutLength);

    static void generateInit(KIT_ALGORITHM_OBJ object, KIT_CHOOSER chooser,
                             KIT_SURRENDER_CTX surrender);
    static void generateKeypair(KIT_ALGORITHM_OBJ object, KIT_KEY_OBJ publicKey,
                                KIT_KEY_OBJ privateKey, KIT_ALGORITHM_OBJ random,
                                KIT_SURRENDER_CTX surrender);
    static void generateParameters(KIT_ALGORITHM_OBJ object, KIT_ALGORITHM_OBJ result,
                                   KIT_ALGORITHM_OBJ random, KIT_SURRENDER_CTX surrender);

    static void randomInit(KIT_ALGORITHM_OBJ object, KIT_CHOOSER chooser,
                           KIT_SURRENDER_CTX surrender);
    static void randomUpdate(KIT_ALGORITHM_OBJ object, const unsigned char* seed,
                             unsigned int length, KIT_SURRENDER_CTX surrender);
    static void generateRandomBytes(KIT_ALGORITHM_OBJ object, unsigned char* out,
                                    unsigned int length, KIT_SURRENDER_CTX surrender);
    static void randomCopy(KIT_ALGORITHM_OBJ to, KIT_ALGORITHM_OBJ from);

    static void encryptInit(KIT_ALGORITHM_OBJ object, KIT_KEY_OBJ key, KIT_CHOOSER chooser,
                            KIT_SURRENDER_CTX surrender);
    static void encryptUpdate(KIT_ALGORITHM_OBJ object, unsigned char* out, unsigned int* outLength,
                              unsigned int maxOutLength, const unsigned char* in,
                              unsigned int inLength, KIT_ALGORITHM_OBJ random,
                              KIT_SURRENDER_CTX surrender);
    static void encryptFinal(KIT_ALGORITHM_OBJ object, unsigned char* out, unsigned int* outLength,
                             unsigned int maxOutLength, KIT_ALGORITHM_OBJ random,
                             KIT_SURRENDER_CTX surrender);
    static void decryptInit(KIT_ALGORITHM_OBJ object, KIT_KEY_OBJ key, KIT_CHOOSER chooser,
                            KIT_SURRENDER_CTX surrender);
    static void decryptUpdate(KIT_ALGORITHM_OBJ object, unsigned char* out, unsigned int* outLength,
                              unsigned int maxOutLength, const unsigned char* in,
                              unsigned int inLength, KIT_ALGORITHM_OBJ random,
                              KIT_SURRENDER_CTX surrender);
    static void decryptFinal(KIT_ALGORITHM_OBJ object, unsigned char* out, unsigned int* outLength,
                             unsigned int maxOutLength, KIT_ALGORITHM_OBJ random,
                             KIT_SURRENDER_CTX surrender);

    static void signInit(KIT_ALGORITHM_OBJ object, KIT_KEY_OBJ key, KIT_CHOOSER chooser,
                         KIT_SURRENDER_CTX surrender);
    static void signUpdate(KIT_ALGORITHM_OBJ object, const unsigned char* data, unsigned int length,
                           KIT_SURRENDER_CTX surrender);
    static void signFinal(KIT_ALGORITHM_OBJ object, unsigned char* signature,
                          unsigned int* signatureLength, unsigned int maxSignatureLength,
                          KIT_ALGORITHM_OBJ random, KIT_SURRENDER_CTX surrender);
    static void verifyInit(KIT_ALGORITHM_OBJ object, KIT_KEY_OBJ key, KIT_CHOOSER chooser,
                           KIT_SURRENDER_CTX surrender);
    static void verifyUpdate(KIT_ALGORITHM_OBJ object, const unsigned char* data,
                             unsigned int length, KIT_SURRENDER_CTX surrender);
    // True when the kit's status is 0; never throws for a status.
    static bool verifyFinal(KIT_ALGORITHM_OBJ object, const unsigned char* signature,
                            unsigned int signatureLength, KIT_ALGORITHM_OBJ random,
                            KIT_SURRENDER_CTX surrender);

    static void encodeInit(KIT_ALGORITHM_OBJ object);
    static void encodeUpdate(KIT_ALGORITHM_OBJ object, unsigned char* out, unsigned int* outLength,
                             unsigned int maxOutLength, const unsigned char* in,
                             unsigned int inLength);
    static void encodeFinal(KIT_ALGORITHM_OBJ object, unsigned char* out, unsigned int* outLength,
                            unsigned int maxOutLength);
    static void decodeInit(KIT_ALGORITHM_OBJ object);
    static void decodeUpdate(KIT_ALGORITHM_OBJ object, unsigned char* out, unsigned int* outLength,
                             unsigned int maxOutLength, const unsigned char* in,
                             unsigned int inLength);
    static void decodeFinal(KIT_ALGORITHM_OBJ object, unsigned char* out, unsigned int* outLength,
                            unsigned int maxOutLength);
};

#endif
