// Properties files in both styles, and the accessors over what they hold.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "qvlconfig.h"
#include "qvlprops.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    int java_style = data[0] & 1;
    std::vector<char> text(reinterpret_cast<const char*>(data) + 1,
                           reinterpret_cast<const char*>(data) + size);
    FILE* file = fmemopen(text.data(), text.size(), "r");
    if (!file)
        return 0;
    qvl_props* store = load_properties_stream(file, java_style, nullptr);
    std::fclose(file);
    if (!store)
        return 0;

    int value = 0;
    cfg_get_plugin_log_level(store, &value, nullptr);
    cfg_get_interface_type_by_name(store, "q", &value, nullptr);
    cfg_get_clone_selection_model_interface(store, "q", &value, nullptr);
    cfg_get_num_of_clones_in_queue(store, "q", &value, nullptr);
    cfg_get_remote_clone_port(store, "q", 1, &value, nullptr);
    double lbf = 0;
    cfg_get_clone_lbf(store, "q", 1, &lbf, nullptr);
    char buffer[260];
    int length = sizeof buffer;
    cfg_get_remote_clone_dns(store, "q", 1, buffer, &length, nullptr);
    length = sizeof buffer;
    cfg_get_qvl_commonserv_lib(store, buffer, &length, nullptr);
    length = sizeof buffer;
    cfg_get_engine_cmd_line_params(store, "q", buffer, &length, nullptr);
    int count = 0;
    if (cfg_get_num_of_se_inters(store, &count, nullptr) == 0) {
        alignas(8) char pool_buffer[512];
        qvl_pool pool;
        pool_init(&pool, pool_buffer, sizeof pool_buffer);
        std::vector<char*> names(count, nullptr);
        cfg_get_names_of_se_inters(store, names.data(), &pool, nullptr);
        pool_destroy(&pool);
    }
    for (int i = 0; i < store->count; ++i) get_int_property(store, store->keys[i], 0, nullptr);
    destroy_properties(store, nullptr);
    return 0;
}
