// The gateway object: an ASP page's request turned into a service stub and
// handed to the router's run-servlet operation, the servlet's output written
// into the page or returned as a string.
#ifndef ASPGATE_H
#define ASPGATE_H

#include <atomic>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "aspintrinsics.h"
#include "iisplugin.h"
#include "iisrequest.h"
#include "qvlrecords.h"
#include "scriptgate.h"

namespace scriptgate {

using pyxplat::com::IID;

// Objects and server locks alive in this library (DllCanUnloadNow).
extern std::atomic<long> g_module_locks;

// The process-wide set-up of the IIS plug-in's start-up; until it has
// succeeded, each class-object request tries again.
void run_setup_once();

class CAspToServlet final : public ICAspToServlet, public pyxplat::com::ISupportErrorInfo {
public:
    CAspToServlet();
    ~CAspToServlet();

    // IUnknown
    HRESULT QueryInterface(const IID& iid, void** out) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    // IDispatch: callers bind through the vtable.
    HRESULT GetTypeInfoCount(std::uint32_t* count) override;
    HRESULT GetTypeInfo(std::uint32_t index, std::uint32_t locale, void** info) override;
    HRESULT GetIDsOfNames(const IID& iid, pyxplat::com::OLECHAR** names, std::uint32_t count,
                          std::uint32_t locale, std::int32_t* ids) override;
    HRESULT Invoke(std::int32_t id, const IID& iid, std::uint32_t locale, std::uint16_t flags,
                   pyxplat::com::DISPPARAMS* params, pyxplat::com::VARIANT* result,
                   void* exception, std::uint32_t* arg_error) override;
    // ISupportErrorInfo
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override;
    // ICAspToServlet
    HRESULT OnStartPage(IUnknown* piUnk) override;
    HRESULT OnEndPage() override;
    HRESULT ExecServlet(BSTR servletName) override;
    HRESULT ExecServletToString(BSTR servletName, BSTR* out) override;
    HRESULT get_OnTest(VARIANT_BOOL* pVal) override;
    HRESULT put_OnTest(VARIANT_BOOL newVal) override;
    HRESULT get_WriteHeaders(VARIANT_BOOL* pVal) override;
    HRESULT put_WriteHeaders(VARIANT_BOOL newVal) override;
    HRESULT get_VarValue(BSTR propName, BSTR* pVal) override;
    HRESULT put_VarValue(BSTR propName, BSTR newVal) override;
    HRESULT get_ServletCode(BSTR* pVal) override;
    HRESULT put_ServletCode(BSTR newVal) override;
    HRESULT get_CodeBase(BSTR* pVal) override;
    HRESULT put_CodeBase(BSTR newVal) override;
    HRESULT get_InitValue(BSTR initParamName, BSTR* pVal) override;
    HRESULT put_InitValue(BSTR initParamName, BSTR newVal) override;

    // What the service adapter needs of the object.
    bool test_mode() const { return test_; }
    bool write_headers() const { return write_headers_; }
    bool headers_set() const { return headers_set_; }
    void mark_headers_set() { headers_set_ = true; }
    asp::IResponse* response() { return response_; }
    asp::IServer* server() { return server_; }
    // Into the page, or into the to-string buffer.
    void write_page(const std::string& text);
    // Form body bytes from the read position; 5 at its end.
    int read_body(char* buffer, int size, int* count);

private:
    using Pairs = std::vector<std::pair<std::u16string, std::u16string>>;
    HRESULT fail(HRESULT hr);
    void release_intrinsics();
    HRESULT get_pair(const Pairs& list, BSTR name, BSTR* out);
    HRESULT put_pair(Pairs* list, BSTR name, BSTR value);
    HRESULT build_stub();
    HRESULT read_variable(const char* name, bool* found, std::string* value);
    HRESULT build_headers();
    HRESULT build_form_body();

    std::atomic<std::uint32_t> refs_{1};
    bool has_code_ = false, has_base_ = false;
    std::string servlet_code_, code_base_;
    Pairs var_values_, init_values_;
    asp::IRequest* request_ = nullptr;
    asp::IResponse* response_ = nullptr;
    asp::IServer* server_ = nullptr;
    asp::IRequestDictionary* variables_ = nullptr;
    bool page_started_ = false;
    bool test_ = false, write_headers_ = false, to_string_ = false, stub_built_ = false,
         headers_set_ = false;
    std::string to_string_buffer_;
    bool has_body_ = false;
    std::string body_;
    std::size_t body_pos_ = 0;
    qvl_request_stub stub_{};
    // The texts the stub points to.
    std::deque<std::string> texts_;
    std::deque<std::string> header_texts_;
    std::vector<const char*> header_names_, header_values_;
};

// The stub's callbacks over the gateway object, for one ExecServlet.
class AspServiceRequest : public ServiceRequest {
public:
    AspServiceRequest(qvl_request_stub* stub, CAspToServlet* gate, char* pool_buffer,
                      int pool_size);
    ~AspServiceRequest() override;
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
    int add_header(const char* name, const char* value);
    CAspToServlet* gate_;
    qvl_pool pool_;
};

}  // namespace scriptgate

#endif
