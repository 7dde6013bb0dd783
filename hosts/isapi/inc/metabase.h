// The calls of the IIS configuration store (the metabase) that the IIS
// plug-in makes, as a COM interface of the platform's COM layer.
#ifndef METABASE_H
#define METABASE_H

#include <cstdint>

#include "platcom.h"

using METADATA_HANDLE = std::uint32_t;
constexpr METADATA_HANDLE METADATA_MASTER_ROOT_HANDLE = 0;

constexpr std::uint32_t METADATA_PERMISSION_READ = 1;
constexpr std::uint32_t METADATA_NO_ATTRIBUTES = 0;
constexpr std::uint32_t METADATA_INHERIT = 1;

constexpr std::uint32_t ALL_METADATA = 0;
constexpr std::uint32_t DWORD_METADATA = 1;
constexpr std::uint32_t STRING_METADATA = 2;
constexpr std::uint32_t BINARY_METADATA = 3;
constexpr std::uint32_t EXPANDSZ_METADATA = 4;
constexpr std::uint32_t MULTISZ_METADATA = 5;

constexpr std::uint32_t IIS_MD_UT_SERVER = 100;
constexpr std::uint32_t IIS_MD_UT_FILE = 2;

constexpr std::uint32_t MD_SERVER_BINDINGS = 1023;
constexpr std::uint32_t MD_VR_PATH = 3001;
constexpr std::uint32_t MD_MIME_MAP = 6015;

constexpr std::size_t METADATA_MAX_NAME_LEN = 256;

// 0x8007007A: the buffer is too small (the size needed is given back).
constexpr pyxplat::com::HRESULT MD_ERROR_INSUFFICIENT_BUFFER =
    static_cast<pyxplat::com::HRESULT>(0x8007007Au);
// 0x80070103: no item of that index.
constexpr pyxplat::com::HRESULT MD_ERROR_NO_MORE_ITEMS =
    static_cast<pyxplat::com::HRESULT>(0x80070103u);
constexpr pyxplat::com::HRESULT MD_ERROR_PATH_NOT_FOUND =
    static_cast<pyxplat::com::HRESULT>(0x80070003u);
constexpr pyxplat::com::HRESULT MD_ERROR_DATA_NOT_FOUND =
    static_cast<pyxplat::com::HRESULT>(0x800CC801u);

// Texts are 16-bit character strings; a multi-string ends in two zeros.
struct METADATA_RECORD {
    std::uint32_t dwMDIdentifier;
    std::uint32_t dwMDAttributes;
    std::uint32_t dwMDUserType;  // in: the filter (0 any), out: the item's
    std::uint32_t dwMDDataType;  // in: the filter (0 any), out: the item's
    std::uint32_t dwMDDataLen;   // in: the buffer's size in bytes; out: the data's
    unsigned char* pbMDData;
    std::uint32_t dwMDDataTag;
};

class IMSAdminBase : public pyxplat::com::IUnknown {
public:
    using HRESULT = pyxplat::com::HRESULT;
    // Paths are "/"-separated and relative to the handle's path.
    virtual HRESULT OpenKey(METADATA_HANDLE handle, const char16_t* path, std::uint32_t access,
                            std::uint32_t timeout_ms, METADATA_HANDLE* out) = 0;
    virtual HRESULT CloseKey(METADATA_HANDLE handle) = 0;
    // name: at least METADATA_MAX_NAME_LEN characters.
    virtual HRESULT EnumKeys(METADATA_HANDLE handle, const char16_t* path, char16_t* name,
                             std::uint32_t index) = 0;
    // The index-th item of the path that passes the record's user and data
    // type filters; required: the size needed when the buffer is too small.
    virtual HRESULT EnumData(METADATA_HANDLE handle, const char16_t* path,
                             METADATA_RECORD* record, std::uint32_t index,
                             std::uint32_t* required) = 0;
    // The item of that identifier; METADATA_INHERIT in the attributes also
    // looks at the parent paths.
    virtual HRESULT GetData(METADATA_HANDLE handle, const char16_t* path,
                            METADATA_RECORD* record, std::uint32_t* required) = 0;
};

// Our own GUIDs of the stand-in's class and interface.
inline const pyxplat::com::CLSID CLSID_MSAdminBase_W = {
    0x5A1F0C21, 0x7B3E, 0x4C8D, {0x9A, 0x10, 0x3E, 0x51, 0x6B, 0x20, 0x7D, 0x01}};
inline const pyxplat::com::IID IID_IMSAdminBase_W = {
    0x5A1F0C22, 0x7B3E, 0x4C8D, {0x9A, 0x10, 0x3E, 0x51, 0x6B, 0x20, 0x7D, 0x01}};

#endif
