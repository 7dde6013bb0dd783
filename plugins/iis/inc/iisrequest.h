// The IIS side of the stub callbacks: adapter objects over an extension
// control block (service) and a filter context (protect), and the record by
// which the protect stage hands the identity to the service stage.
#ifndef IISREQUEST_H
#define IISREQUEST_H

#include "isapi.h"
#include "qvlrecords.h"

class Plugin;

class ServiceRequest {
public:
    explicit ServiceRequest(qvl_request_stub* stub);
    virtual ~ServiceRequest() = default;
    virtual int read(char* buffer, int size, int* count) = 0;
    virtual int alias_translation(const char* path, char* buffer, int size) = 0;
    virtual int mime_translation(const char* name, char* buffer, int size) = 0;
    virtual int write(const char* buffer, int length, int* count) = 0;
    virtual int prepare_for_write(int status, const char* reason, const char** names,
                                  const char** values, int count) = 0;
    virtual int send_error(int status, const char* reason, const char* message) = 0;
    virtual const char* get_doc_root() = 0;
    virtual void* malloc(int size) = 0;

protected:
    qvl_request_stub* stub_;
};

class ProtectRequest {
public:
    explicit ProtectRequest(qvl_protect_stub* stub);
    virtual ~ProtectRequest() = default;
    virtual int alias_translation(const char* path, char* buffer, int size) = 0;
    virtual int mime_translation(const char* name, char* buffer, int size) = 0;
    virtual int reject(int status, const char* reason, const char* message) = 0;
    virtual int add_header(const char* name, const char* value) = 0;
    virtual int set_security_variables(const char* user, const char* type,
                                       const unsigned char* credential, int length) = 0;
    virtual void* malloc(int size) = 0;

protected:
    qvl_protect_stub* stub_;
};

struct SecurityVariables {
    SecurityVariables() = default;
    virtual ~SecurityVariables();
    SecurityVariables(const SecurityVariables&) = delete;
    SecurityVariables& operator=(const SecurityVariables&) = delete;
    char* remote_user = nullptr;
    char* auth_type = nullptr;
    unsigned char* cred_buf = nullptr;
    int cred_len = 0;
};

// The thread-local slot of SecurityVariables (a pthread key).
bool security_slot_alloc();
void security_slot_free();
bool security_slot_ready();
SecurityVariables* security_slot_get();
// Stores the record, deleting the one there; false when the store fails.
bool security_slot_set(SecurityVariables* record);
void security_slot_clear();

class IISServiceRequest : public ServiceRequest {
public:
    IISServiceRequest(qvl_request_stub* stub, EXTENSION_CONTROL_BLOCK* ecb, char* pool_buffer,
                      int pool_size);
    ~IISServiceRequest() override;
    int read(char* buffer, int size, int* count) override;
    int alias_translation(const char* path, char* buffer, int size) override;
    int mime_translation(const char* name, char* buffer, int size) override;
    int write(const char* buffer, int length, int* count) override;
    int prepare_for_write(int status, const char* reason, const char** names,
                          const char** values, int count) override;
    int send_error(int status, const char* reason, const char* message) override;
    const char* get_doc_root() override;
    void* malloc(int size) override;

private:
    unsigned consumed_ = 0;
    EXTENSION_CONTROL_BLOCK* ecb_;
    int started_ = 0;
    qvl_pool pool_;
};

class IISProtectRequest : public ProtectRequest {
public:
    IISProtectRequest(qvl_protect_stub* stub, HTTP_FILTER_CONTEXT* pfc, char* pool_buffer,
                      int pool_size);
    ~IISProtectRequest() override;
    int alias_translation(const char* path, char* buffer, int size) override;
    int mime_translation(const char* name, char* buffer, int size) override;
    int reject(int status, const char* reason, const char* message) override;
    int add_header(const char* name, const char* value) override;
    int set_security_variables(const char* user, const char* type,
                               const unsigned char* credential, int length) override;
    void* malloc(int size) override;
    int rejected() const { return rejected_; }

private:
    int rejected_ = 0;
    HTTP_FILTER_CONTEXT* pfc_;
    qvl_pool pool_;
};

// Sets the stub's ssl_cert and ssl_cert_len (a malloc'ed DER copy the
// caller frees) from IIS, or leaves them empty.
void get_client_certificate(Plugin* plugin, qvl_request_stub* stub,
                            EXTENSION_CONTROL_BLOCK* ecb);

#endif
