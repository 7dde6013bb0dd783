// The stub callbacks forward to the adapter object in the stub's context.
#include "iisrequest.h"

#include <pthread.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "iisplugin.h"
#include "qvlprops.h"

namespace {

ServiceRequest* service_of(qvl_request_stub* s) {
    return s ? static_cast<ServiceRequest*>(s->context) : nullptr;
}
ProtectRequest* protect_of(qvl_protect_stub* s) {
    return s ? static_cast<ProtectRequest*>(s->context) : nullptr;
}

const char* cb_get_doc_root(qvl_request_stub* s) {
    ServiceRequest* o = service_of(s);
    return o ? o->get_doc_root() : nullptr;
}
int cb_read(qvl_request_stub* s, char* buffer, int size, int* count) {
    ServiceRequest* o = service_of(s);
    if (!o || !buffer || !count)
        return QVL_INVALID_INPUT;
    return o->read(buffer, size, count);
}
int cb_alias(qvl_request_stub* s, const char* path, char* buffer, int size) {
    ServiceRequest* o = service_of(s);
    if (!o || !path || !buffer || size == 0)
        return QVL_INVALID_INPUT;
    return o->alias_translation(path, buffer, size);
}
int cb_mime(qvl_request_stub* s, const char* name, char* buffer, int size) {
    ServiceRequest* o = service_of(s);
    if (!o || !name || !buffer || size == 0)
        return QVL_INVALID_INPUT;
    return o->mime_translation(name, buffer, size);
}
int cb_write(qvl_request_stub* s, const char* buffer, int length, int* count) {
    ServiceRequest* o = service_of(s);
    if (!o || !buffer || !count)
        return QVL_INVALID_INPUT;
    return o->write(buffer, length, count);
}
int cb_prepare(qvl_request_stub* s, int status, const char* reason, const char** names,
               const char** values, int count) {
    ServiceRequest* o = service_of(s);
    if (!o || !reason)
        return QVL_INVALID_INPUT;
    return o->prepare_for_write(status, reason, names, values, count);
}
int cb_send_error(qvl_request_stub* s, int status, const char* reason, const char* message) {
    ServiceRequest* o = service_of(s);
    if (!o || !reason)
        return QVL_INVALID_INPUT;
    return o->send_error(status, reason, message ? message : "");
}
void* cb_service_malloc(qvl_request_stub* s, int size) {
    ServiceRequest* o = service_of(s);
    return o ? o->malloc(size) : nullptr;
}

// The protect stub's alias and mime: any argument missing gives 3.
int cb_p_alias(qvl_protect_stub* s, const char* path, char* buffer, int size) {
    ProtectRequest* o = protect_of(s);
    if (!o || !path || !buffer || size == 0)
        return QVL_INVALID_INPUT;
    return o->alias_translation(path, buffer, size);
}
int cb_p_mime(qvl_protect_stub* s, const char* name, char* buffer, int size) {
    ProtectRequest* o = protect_of(s);
    if (!o || !name || !buffer || size == 0)
        return QVL_INVALID_INPUT;
    return o->mime_translation(name, buffer, size);
}
int cb_reject(qvl_protect_stub* s, int status, const char* reason, const char* message) {
    ProtectRequest* o = protect_of(s);
    if (!o || !reason)
        return QVL_INVALID_INPUT;
    return o->reject(status, reason, message);
}
int cb_add_header(qvl_protect_stub* s, const char* name, const char* value) {
    ProtectRequest* o = protect_of(s);
    return o ? o->add_header(name, value) : QVL_INVALID_INPUT;
}
int cb_set_security(qvl_protect_stub* s, const char* user, const char* type,
                    const unsigned char* credential, int length) {
    ProtectRequest* o = protect_of(s);
    return o ? o->set_security_variables(user, type, credential, length) : QVL_INVALID_INPUT;
}
void* cb_protect_malloc(qvl_protect_stub* s, int size) {
    ProtectRequest* o = protect_of(s);
    return o ? o->malloc(size) : nullptr;
}

pthread_key_t g_slot;
bool g_slot_ok = false;

void* pool_malloc(qvl_pool* pool, int size) {
    return size > 0 ? pool_alloc(pool, static_cast<size_t>(size)) : nullptr;
}

}  // namespace

ServiceRequest::ServiceRequest(qvl_request_stub* stub) : stub_(stub) {
    stub->context = this;
    stub->get_doc_root = cb_get_doc_root;
    stub->read = cb_read;
    stub->alias_translation = cb_alias;
    stub->mime_translation = cb_mime;
    stub->write = cb_write;
    stub->prepare_for_write = cb_prepare;
    stub->send_error = cb_send_error;
    stub->malloc = cb_service_malloc;
}

ProtectRequest::ProtectRequest(qvl_protect_stub* stub) : stub_(stub) {
    stub->context = this;
    stub->alias_translation = cb_p_alias;
    stub->mime_translation = cb_p_mime;
    stub->reject = cb_reject;
    stub->add_header = cb_add_header;
    stub->set_security_variables = cb_set_security;
    stub->malloc = cb_protect_malloc;
}

SecurityVariables::~SecurityVariables() {
    std::free(remote_user);
    std::free(auth_type);
    std::free(cred_buf);
}

// ---- The slot -----------------------------------------------------------

bool security_slot_alloc() {
    if (!g_slot_ok)
        g_slot_ok = pthread_key_create(&g_slot, nullptr) == 0;
    return g_slot_ok;
}

void security_slot_free() {
    if (g_slot_ok) {
        security_slot_clear();
        pthread_key_delete(g_slot);
        g_slot_ok = false;
    }
}

bool security_slot_ready() {
    return g_slot_ok;
}

SecurityVariables* security_slot_get() {
    return g_slot_ok ? static_cast<SecurityVariables*>(pthread_getspecific(g_slot)) : nullptr;
}

bool security_slot_set(SecurityVariables* record) {
    if (!g_slot_ok)
        return false;
    SecurityVariables* old = security_slot_get();
    if (pthread_setspecific(g_slot, record) != 0)
        return false;
    if (old != record)
        delete old;
    return true;
}

void security_slot_clear() {
    if (!g_slot_ok)
        return;
    delete security_slot_get();
    pthread_setspecific(g_slot, nullptr);
}

// ---- IISServiceRequest --------------------------------------------------

IISServiceRequest::IISServiceRequest(qvl_request_stub* stub, EXTENSION_CONTROL_BLOCK* ecb,
                                     char* pool_buffer, int pool_size)
    : ServiceRequest(stub), ecb_(ecb) {
    pool_init(&pool_, pool_buffer, pool_size);
}

IISServiceRequest::~IISServiceRequest() {
    pool_destroy(&pool_);
}

int IISServiceRequest::read(char* buffer, int size, int* count) {
    *count = 0;
    if (size <= 0)
        return QVL_SUCCESS;
    unsigned available = ecb_->cbAvailable > consumed_ ? ecb_->cbAvailable - consumed_ : 0;
    if (available >= static_cast<unsigned>(size)) {
        std::memcpy(buffer, ecb_->lpbData + consumed_, static_cast<size_t>(size));
        consumed_ += static_cast<unsigned>(size);
        *count = size;
        return QVL_SUCCESS;
    }
    if (available > 0) {
        std::memcpy(buffer, ecb_->lpbData + consumed_, available);
        consumed_ += available;
        *count = static_cast<int>(available);
    }
    DWORD want = static_cast<DWORD>(size - *count);
    errno = 0;
    if (!ecb_->ReadClient(ecb_->ConnID, buffer + *count, &want)) {
        plugin_log(&g_plugin_logger, QVL_LOG_TRACE, "Return code %d reading from IIS client\n",
                   errno);
        return QVL_FAILURE;
    }
    if (want > static_cast<DWORD>(size - *count))
        want = static_cast<DWORD>(size - *count);
    *count += static_cast<int>(want);
    return QVL_SUCCESS;
}

int IISServiceRequest::alias_translation(const char* path, char* buffer, int size) {
    std::snprintf(buffer, static_cast<size_t>(size), "%s", path);
    DWORD n = static_cast<DWORD>(size);
    return ecb_->ServerSupportFunction(ecb_->ConnID, HSE_REQ_MAP_URL_TO_PATH, buffer, &n,
                                       nullptr)
               ? QVL_SUCCESS
               : QVL_FAILURE;
}

int IISServiceRequest::mime_translation(const char*, char*, int) {
    return QVL_NOT_SUPPORTED;
}

int IISServiceRequest::write(const char* buffer, int length, int* count) {
    *count = 0;
    started_ = 1;
    if (length < 0)
        return QVL_FAILURE;
    DWORD n = static_cast<DWORD>(length);
    errno = 0;
    if (!ecb_->WriteClient(ecb_->ConnID, buffer, &n, HSE_IO_SYNC)) {
        plugin_log(&g_plugin_logger, QVL_LOG_TRACE, "Return code %d writing to IIS client\n",
                   errno);
        return QVL_FAILURE;
    }
    *count = static_cast<int>(n);
    return QVL_SUCCESS;
}

int IISServiceRequest::prepare_for_write(int status, const char* reason, const char** names,
                                         const char** values, int count) {
    if (started_)
        return QVL_PROTOCOL_VIOLATION;
    started_ = 1;
    std::string status_text = std::to_string(status) + " " + reason;
    std::string headers;
    for (int i = 0; names && values && i < count; ++i)
        if (names[i] && values[i])
            headers += std::string(names[i]) + ":" + values[i] + "\r\n";
    headers += "\r\n";
    errno = 0;
    if (!ecb_->ServerSupportFunction(ecb_->ConnID, HSE_REQ_SEND_RESPONSE_HEADER,
                                     const_cast<char*>(status_text.c_str()), nullptr,
                                     reinterpret_cast<DWORD*>(const_cast<char*>(headers.c_str())))) {
        plugin_log(&g_plugin_logger, QVL_LOG_TRACE,
                   "Return code %d writing headers to IIS client\n", errno);
        return QVL_FAILURE;
    }
    return QVL_SUCCESS;
}

int IISServiceRequest::send_error(int status, const char* reason, const char* message) {
    std::string length = std::to_string(std::strlen(message));
    const char* names[] = {"Content-Type", "Content-Length"};
    const char* values[] = {"text/html", length.c_str()};
    int rc = prepare_for_write(status, reason, names, values, 2);
    if (rc != QVL_SUCCESS)
        return rc;
    const char* at = message;
    int left = static_cast<int>(std::strlen(message));
    while (left > 0) {
        int n = 0;
        rc = write(at, left, &n);
        if (rc != QVL_SUCCESS || n <= 0)
            break;
        at += n;
        left -= n;
    }
    return rc;
}

const char* IISServiceRequest::get_doc_root() {
    return nullptr;
}

void* IISServiceRequest::malloc(int size) {
    return pool_malloc(&pool_, size);
}

// ---- IISProtectRequest --------------------------------------------------

IISProtectRequest::IISProtectRequest(qvl_protect_stub* stub, HTTP_FILTER_CONTEXT* pfc,
                                     char* pool_buffer, int pool_size)
    : ProtectRequest(stub), pfc_(pfc) {
    pool_init(&pool_, pool_buffer, pool_size);
}

IISProtectRequest::~IISProtectRequest() {
    pool_destroy(&pool_);
}

int IISProtectRequest::alias_translation(const char*, char*, int) {
    return QVL_NOT_SUPPORTED;
}

int IISProtectRequest::mime_translation(const char*, char*, int) {
    return QVL_NOT_SUPPORTED;
}

int IISProtectRequest::reject(int status, const char*, const char*) {
    const char* line = nullptr;
    switch (status) {
        case 300: line = "300 Multiple Choices"; break;
        case 301: line = "301 Moved Permanently"; break;
        case 302: line = "302 Moved Temporarily"; break;
        case 303: line = "303 See Other"; break;
        case 304: line = "304 Not Modified"; break;
        case 305: line = "305 Use Proxy"; break;
        case 401: line = "401 Access Denied"; break;
        case 403: line = "403 Request Forbidden"; break;
        default: break;
    }
    std::string text = line ? line : std::to_string(status);
    errno = 0;
    if (!pfc_->ServerSupportFunction(pfc_, SF_REQ_SEND_RESPONSE_HEADER,
                                     const_cast<char*>(text.c_str()), 0, 0)) {
        plugin_log(&g_plugin_logger, QVL_LOG_TRACE,
                   "Return code %d writing reject header (%s) to IIS client\n", errno,
                   text.c_str());
        return QVL_FAILURE;
    }
    rejected_ = 1;
    return QVL_SUCCESS;
}

int IISProtectRequest::add_header(const char* name, const char* value) {
    std::string text = std::string(name ? name : "") + ":" + (value ? value : "") + "\r\n";
    return pfc_->AddResponseHeaders(pfc_, text.c_str(), 0) ? QVL_SUCCESS : QVL_FAILURE;
}

int IISProtectRequest::set_security_variables(const char* user, const char* type,
                                              const unsigned char* credential, int length) {
    auto* record = new (std::nothrow) SecurityVariables;
    if (!record)
        return QVL_FAILURE;
    bool ok = true;
    if (user && !(record->remote_user = strdup(user)))
        ok = false;
    if (type && !(record->auth_type = strdup(type)))
        ok = false;
    if (length > 0 && credential) {
        record->cred_buf = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(length)));
        if (record->cred_buf) {
            std::memcpy(record->cred_buf, credential, static_cast<size_t>(length));
            record->cred_len = length;
        } else {
            ok = false;
        }
    }
    if (!ok || !security_slot_set(record)) {
        delete record;
        return QVL_FAILURE;
    }
    return QVL_SUCCESS;
}

void* IISProtectRequest::malloc(int size) {
    return pool_malloc(&pool_, size);
}

// ---- The client certificate ---------------------------------------------

void get_client_certificate(Plugin*, qvl_request_stub* stub, EXTENSION_CONTROL_BLOCK* ecb) {
    DWORD size = 4096;
    while (size <= (1u << 20)) {
        auto* buffer = static_cast<unsigned char*>(std::malloc(size));
        if (!buffer)
            return;
        CERT_CONTEXT_EX ctx{};
        ctx.CertContext.dwCertEncodingType = X509_ASN_ENCODING;
        ctx.CertContext.pbCertEncoded = buffer;
        ctx.cbAllocated = size;
        BOOL ok = ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_GET_CERT_INFO_EX, &ctx, nullptr,
                                             nullptr);
        PluginLogger* l = &g_plugin_logger;
        plugin_log(l, QVL_LOG_TRACE, "CERT_CONTEXT_EX certCtxtEx.dwCertificateFlags\t\t\t -> %x \n",
                   ctx.dwCertificateFlags);
        plugin_log(l, QVL_LOG_TRACE,
                   "CERT_CONTEXT_EX certCtxtEx.CertContext.cbCertEncoded\t\t -> %d \n",
                   static_cast<int>(ctx.CertContext.cbCertEncoded));
        plugin_log(l, QVL_LOG_TRACE,
                   "CERT_CONTEXT_EX certCtxtEx.CertContext.dwCertEncodingType -> %x \n",
                   ctx.CertContext.dwCertEncodingType);
        plugin_log(l, QVL_LOG_TRACE, "CERT_CONTEXT_EX certCtxtEx.CertContext.pCertInfo\t\t\t -> %x \n",
                   static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(ctx.CertContext.pCertInfo)));
        plugin_log(l, QVL_LOG_TRACE, "CERT_CONTEXT_EX certCtxtEx.CertContext.hCertStore\t\t -> %x \n",
                   static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(ctx.CertContext.hCertStore)));
        plugin_log(l, QVL_LOG_TRACE,
                   "CERT_CONTEXT_EX certCtxtEx.CertContext.dwCertEncodingType -> %x \n",
                   ctx.CertContext.dwCertEncodingType);
        if (!ok) {
            std::free(buffer);
            return;
        }
        if (ctx.CertContext.cbCertEncoded > size) {
            std::free(buffer);
            size += 4096;
            continue;
        }
        if (ctx.dwCertificateFlags & CERT_FLAG_PRESENT) {
            stub->ssl_cert = buffer;
            stub->ssl_cert_len = static_cast<int>(ctx.CertContext.cbCertEncoded);
        } else {
            std::free(buffer);
        }
        return;
    }
}
