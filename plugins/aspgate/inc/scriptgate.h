// The ASP gateway's COM class as its type library describes it: the dual
// interface ICAspToServlet (members in dispatch order after IDispatch), the
// coclass CAspToServlet and their identities.
#ifndef SCRIPTGATE_H
#define SCRIPTGATE_H

#include "platcom.h"

namespace scriptgate {

using pyxplat::com::BSTR;
using pyxplat::com::HRESULT;
using pyxplat::com::IUnknown;
using pyxplat::com::VARIANT_BOOL;

inline const pyxplat::com::CLSID CLSID_CAspToServlet = {
    0x1CDD1183, 0x47E4, 0x11D2, {0xA1, 0xB9, 0x00, 0x06, 0x29, 0xC2, 0x68, 0x8E}};
inline const pyxplat::com::IID IID_ICAspToServlet = {
    0x1CDD1182, 0x47E4, 0x11D2, {0xA1, 0xB9, 0x00, 0x06, 0x29, 0xC2, 0x68, 0x8E}};
inline const pyxplat::com::GUID LIBID_scriptgateLib = {
    0x1CDD1175, 0x47E4, 0x11D2, {0xA1, 0xB9, 0x00, 0x06, 0x29, 0xC2, 0x68, 0x8E}};

constexpr const char* kProgId = "AspToServlet.AspToServlet.1";
constexpr const char* kVersionIndependentProgId = "AspToServlet.AspToServlet";

class ICAspToServlet : public pyxplat::com::IDispatch {
public:
    virtual HRESULT OnStartPage(IUnknown* piUnk) = 0;
    virtual HRESULT OnEndPage() = 0;
    virtual HRESULT ExecServlet(BSTR servletName) = 0;
    virtual HRESULT ExecServletToString(BSTR servletName, BSTR* out) = 0;
    virtual HRESULT get_OnTest(VARIANT_BOOL* pVal) = 0;
    virtual HRESULT put_OnTest(VARIANT_BOOL newVal) = 0;
    virtual HRESULT get_WriteHeaders(VARIANT_BOOL* pVal) = 0;
    virtual HRESULT put_WriteHeaders(VARIANT_BOOL newVal) = 0;
    virtual HRESULT get_VarValue(BSTR propName, BSTR* pVal) = 0;
    virtual HRESULT put_VarValue(BSTR propName, BSTR newVal) = 0;
    virtual HRESULT get_ServletCode(BSTR* pVal) = 0;
    virtual HRESULT put_ServletCode(BSTR newVal) = 0;
    virtual HRESULT get_CodeBase(BSTR* pVal) = 0;
    virtual HRESULT put_CodeBase(BSTR newVal) = 0;
    virtual HRESULT get_InitValue(BSTR initParamName, BSTR* pVal) = 0;
    virtual HRESULT put_InitValue(BSTR initParamName, BSTR newVal) = 0;
};

}  // namespace scriptgate

#endif
