// The intrinsic objects that an ASP page hands to the components it
// creates: the scripting context, and through it the request (its server
// variables and its form as dictionaries), the response and the server.
// Interfaces of the platform's COM layer; their GUIDs are our own.
#ifndef ASPINTRINSICS_H
#define ASPINTRINSICS_H

#include <cstdint>

#include "platcom.h"

namespace asp {

using pyxplat::com::BSTR;
using pyxplat::com::GUID;
using pyxplat::com::HRESULT;
using pyxplat::com::IDispatch;
using pyxplat::com::IID;
using pyxplat::com::IUnknown;
using pyxplat::com::VARIANT;

inline const IID IID_IRequestDictionary = {0x6B5A1E01, 0x3C2D, 0x4F10,
                                           {0x9A, 0x51, 0x00, 0x50, 0x56, 0xA0, 0x10, 0x01}};
inline const IID IID_IRequest = {0x6B5A1E02, 0x3C2D, 0x4F10,
                                 {0x9A, 0x51, 0x00, 0x50, 0x56, 0xA0, 0x10, 0x02}};
inline const IID IID_IResponse = {0x6B5A1E03, 0x3C2D, 0x4F10,
                                  {0x9A, 0x51, 0x00, 0x50, 0x56, 0xA0, 0x10, 0x03}};
inline const IID IID_IServer = {0x6B5A1E04, 0x3C2D, 0x4F10,
                                {0x9A, 0x51, 0x00, 0x50, 0x56, 0xA0, 0x10, 0x04}};
inline const IID IID_IScriptingContext = {0x6B5A1E05, 0x3C2D, 0x4F10,
                                          {0x9A, 0x51, 0x00, 0x50, 0x56, 0xA0, 0x10, 0x05}};

// Named values in the order the request gave them.
class IRequestDictionary : public IDispatch {
public:
    // The value under a key (a VT_BSTR key): VT_EMPTY for a key it does not hold.
    virtual HRESULT get_Item(VARIANT key, VARIANT* value) = 0;
    virtual HRESULT get_Count(std::int32_t* count) = 0;
    // The key at a position from 1 (a VT_I4 index); E_INVALIDARG beyond the count.
    virtual HRESULT get_Key(VARIANT index, VARIANT* key) = 0;
};

class IRequest : public IDispatch {
public:
    virtual HRESULT get_ServerVariables(IRequestDictionary** out) = 0;
    // The fields of a form posted as application/x-www-form-urlencoded.
    virtual HRESULT get_Form(IRequestDictionary** out) = 0;
};

class IResponse : public IDispatch {
public:
    virtual HRESULT Write(VARIANT text) = 0;
    virtual HRESULT AddHeader(BSTR name, BSTR value) = 0;
    // "200 OK": a number of three digits and a reason.
    virtual HRESULT put_Status(BSTR status) = 0;
    virtual HRESULT put_ContentType(BSTR type) = 0;
};

class IServer : public IDispatch {
public:
    // The file of a virtual path under the document root.
    virtual HRESULT MapPath(BSTR path, BSTR* out) = 0;
    // Letters and digits kept, a blank as "+", every other byte as %XX.
    virtual HRESULT URLEncode(BSTR text, BSTR* out) = 0;
};

class IScriptingContext : public IDispatch {
public:
    virtual HRESULT get_Request(IRequest** out) = 0;
    virtual HRESULT get_Response(IResponse** out) = 0;
    virtual HRESULT get_Server(IServer** out) = 0;
};

}  // namespace asp

#endif
