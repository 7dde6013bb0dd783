// Registering containers, credentials and environments straight through the
// managers, for the manager tests.
#ifndef ENVTESTUTIL_H
#define ENVTESTUTIL_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pyxzephenv.h"
#include "zephenvfixture.h"

namespace zephenvtest {

inline PYXZEPHGSSEnvGlobal managers() {
    return PYXZEPHGSSEnvGlobal();
}

// A container over the records given (or the database's own), released
// with everything made on it when the object goes.
class Container {
public:
    explicit Container(const std::string& kdb,
                       std::unique_ptr<PYXASNKeyRecordContainer> records = nullptr)
        : m_name(Keyrings::get().path(kdb)) {
        if (!records)
            records = Keyrings::get().records(kdb);
        gss_buffer_desc name = {m_name.size(), const_cast<char*>(m_name.c_str())};
        gss_buffer_desc password = {std::strlen(kPassword), const_cast<char*>(kPassword)};
        EXPECT_EQ(managers().getCCMgr().insert(records.get(), &name, &password, m_key), 0u);
        records.release();
        m_handle.length = sizeof m_key;
        m_handle.value = &m_key;
    }
    ~Container() {
        for (std::uint32_t env : m_envs) {
            gss_OID_set services = nullptr;
            managers().getENMgr().remove(env, services);
        }
        for (std::uint32_t cred : m_creds) {
            PYXZEPHContainer* elements = nullptr;
            if (managers().getCRMgr().remove(cred, elements) == 0)
                PYXZEPHContainerUtility::DestroyZEPHContainer(nullptr, elements);
        }
        managers().getCCMgr().remove(m_key);
    }
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;

    std::uint32_t key() const { return m_key; }
    gss_buffer_t handle() { return &m_handle; }
    const std::string& name() const { return m_name; }

    // A credential over the keys usable for usage (of one label, or all).
    std::uint32_t credential(std::uint32_t usage, std::int32_t lifetime = -1,
                             const char* label = nullptr) {
        auto* elements = new PYXZEPHContainer;
        unsigned minor = 0;
        PYXASNKeyRecordContainer* records = nullptr;
        managers().getCCMgr().getCredContDBMgrPtr(m_key, records);
        gss_buffer_desc wanted = {label ? std::strlen(label) : 0, const_cast<char*>(label)};
        EXPECT_EQ(PYXZEPHContainerUtility::BuildZEPHContainerWithRecords(
                      &minor, managers().getCCMgr(), &m_handle, elements, records, usage,
                      label ? &wanted : nullptr),
                  GSS_S_COMPLETE);
        gss_buffer_desc usageBuffer = {sizeof usage, &usage};
        std::uint32_t handle = 0;
        EXPECT_EQ(managers().getCRMgr().insert(m_key, nullptr, elements, lifetime, &usageBuffer,
                                               handle),
                  0u);
        m_creds.push_back(handle);
        return handle;
    }
    std::uint32_t environment(std::uint32_t cred) {
        std::uint32_t env = 0;
        EXPECT_EQ(managers().getENMgr().insert(cred, nullptr, env), 0u);
        m_envs.push_back(env);
        return env;
    }

private:
    std::string m_name;
    std::uint32_t m_key = 0;
    gss_buffer_desc m_handle;
    std::vector<std::uint32_t> m_creds;
    std::vector<std::uint32_t> m_envs;
};

}  // namespace zephenvtest

#endif
