// Protection of data as PKCS #7 messages and the records the protection
// calls take. The argument checks that come before the environment's state
// is touched are in place; the protection work answers minor 15 until it
// is built.
#include "idup_frame.h"

namespace zephidup {
namespace {

OM_uint32 refuse(OM_uint32* minor, unsigned status, OM_uint32 major) {
    *minor = status;
    return major;
}

bool operationIn(pyxzeph_protect_options_t options, OM_uint32 last) {
    return options && options->operation >= ZEPH_PROTECT_SIGN_ONLY && options->operation <= last;
}

OM_uint32 singleProtect(pyxzeph_protect_options_t options, pyxzeph_target_info_t targets,
                        gss_buffer_t data, OM_uint32* minor) {
    if (!minor)
        return GSS_S_FAILURE;
    if (!data || !data->value)
        return refuse(minor, PYXZEPH_NULL_ARGUMENT, GSS_S_FAILURE);
    if (!operationIn(options, ZEPH_PROTECT_CLEAR_SIGN_ONLY_NO_CERTS))
        return refuse(minor, PYXZEPH_NULL_ARGUMENT, GSS_S_FAILURE);
    if (targets && !targets->names)
        return refuse(minor, PYXZEPH_NULL_ARGUMENT, ZEPH_S_NO_TARGETS);
    return notYet(minor);
}

OM_uint32 singleUnprotect(gss_buffer_t token, gss_buffer_t detached, OM_uint32* minor,
                          gss_buffer_t data, pyxzeph_pidu_information_t pidu) {
    if (!minor)
        return GSS_S_FAILURE;
    if (!token || (!detached && !data) || !pidu)
        return refuse(minor, PYXZEPH_NULL_ARGUMENT, GSS_S_FAILURE);
    return notYet(minor);
}

OM_uint32 startProtect(pyxzeph_protect_options_t options, pyxzeph_target_info_t targets,
                       OM_uint32* minor) {
    if (!minor)
        return GSS_S_FAILURE;
    if (!operationIn(options, ZEPH_PROTECT_CLEAR_SIGN_ONLY))
        return refuse(minor, PYXZEPH_NULL_ARGUMENT, GSS_S_FAILURE);
    if (targets && !targets->names)
        return refuse(minor, PYXZEPH_NULL_ARGUMENT, ZEPH_S_NO_TARGETS);
    return notYet(minor);
}

OM_uint32 processBuffer(gss_buffer_t buffer, OM_uint32* minor) {
    if (!minor)
        return GSS_S_FAILURE;
    if (!buffer)
        return refuse(minor, PYXZEPH_NULL_ARGUMENT, GSS_S_FAILURE);
    return notYet(minor);
}

OM_uint32 minorOnly(OM_uint32* minor) {
    if (!minor)
        return GSS_S_FAILURE;
    return notYet(minor);
}

OM_uint32 startUnprotect(gss_buffer_t first, OM_uint32* minor) {
    if (!minor)
        return GSS_S_FAILURE;
    if (!first)
        return refuse(minor, PYXZEPH_NULL_ARGUMENT, GSS_S_FAILURE);
    return notYet(minor);
}

OM_uint32 endUnprotect(OM_uint32* minor, pyxzeph_pidu_information_t pidu) {
    if (!minor)
        return GSS_S_FAILURE;
    if (!pidu)
        return refuse(minor, PYXZEPH_NULL_ARGUMENT, GSS_S_FAILURE);
    return notYet(minor);
}

template <class T>
T* allocRecord(OM_uint32* minor) {
    if (minor)
        *minor = PYXZEPH_NOT_IMPLEMENTED;
    return nullptr;
}

template <class T>
OM_uint32 releaseRecord(OM_uint32* minor, T* record) {
    if (!minor)
        return GSS_S_FAILURE;
    if (!record || !*record)
        return refuse(minor, PYXZEPH_NULL_ARGUMENT, GSS_S_FAILURE);
    return notYet(minor);
}

}  // namespace
}  // namespace zephidup

using namespace zephidup;

extern "C" {

OM_uint32 idup_se_singlebuffer_protect(OM_uint32, pyxzeph_protect_options_t options,
                                       pyxzeph_target_info_t targets, gss_buffer_t data,
                                       OM_uint32* minor, gss_buffer_t, gss_buffer_t) {
    return guarded(minor, [&] { return singleProtect(options, targets, data, minor); });
}

OM_uint32 idup_se_singlebuffer_unprotect(OM_uint32, gss_buffer_t token, gss_buffer_t detached,
                                         OM_uint32* minor, gss_buffer_t data,
                                         pyxzeph_pidu_information_t pidu) {
    return guarded(minor, [&] { return singleUnprotect(token, detached, minor, data, pidu); });
}

OM_uint32 idup_se_multibuffer_startprotect(OM_uint32, pyxzeph_protect_options_t options,
                                           pyxzeph_target_info_t targets, OM_uint32* minor) {
    return guarded(minor, [&] { return startProtect(options, targets, minor); });
}

OM_uint32 idup_se_process_buffer(OM_uint32, gss_buffer_t buffer, OM_uint32* minor) {
    return guarded(minor, [&] { return processBuffer(buffer, minor); });
}

OM_uint32 idup_se_multibuffer_endprotect(OM_uint32, OM_uint32* minor, gss_buffer_t,
                                         gss_buffer_t) {
    return guarded(minor, [&] { return minorOnly(minor); });
}

OM_uint32 idup_se_multibuffer_startunprotect(OM_uint32, gss_buffer_t first, void*, gss_buffer_t,
                                             OM_uint32* minor) {
    return guarded(minor, [&] { return startUnprotect(first, minor); });
}

OM_uint32 idup_se_multibuffer_endunprotect(OM_uint32, gss_buffer_t, OM_uint32* minor,
                                           pyxzeph_pidu_information_t pidu, gss_buffer_t) {
    return guarded(minor, [&] { return endUnprotect(minor, pidu); });
}

pyxzeph_protect_options_t idup_se_alloc_protect_options(OM_uint32* minor) {
    return allocRecord<pyxzeph_protect_options_desc>(minor);
}

pyxzeph_pidu_information_t idup_se_alloc_pidu_information(OM_uint32* minor) {
    return allocRecord<pyxzeph_pidu_information_desc>(minor);
}

pyxzeph_target_info_t idup_alloc_target_info(OM_uint32* minor) {
    return allocRecord<pyxzeph_target_info_desc>(minor);
}

OM_uint32 idup_se_release_protect_options(OM_uint32* minor, pyxzeph_protect_options_t* options) {
    return guarded(minor, [&] { return releaseRecord(minor, options); });
}

OM_uint32 idup_se_release_pidu_information(OM_uint32* minor, pyxzeph_pidu_information_t* pidu) {
    return guarded(minor, [&] { return releaseRecord(minor, pidu); });
}

OM_uint32 idup_release_target_info(OM_uint32* minor, pyxzeph_target_info_t* targets) {
    return guarded(minor, [&] { return releaseRecord(minor, targets); });
}

}  // extern "C"
