/*
 * The router and transport loader: the router library's qvl_init and the
 * sei_create_se_interface of each transport type, loaded by the file names
 * the bootstrap properties give, and the check of one queue through its
 * transport's verify operation.
 */
#ifndef QVLLOADER_H
#define QVLLOADER_H

#include "qvlrecords.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The export of the transport library of the type (QVL_TYPE_*), cached per
 * type once found; a library is never unloaded. 0, 1 or 3. */
int qvlu_get_create_func_by_type(qvl_props* store, int type, sei_create_fn* function,
                                 qvl_logger* logger);

/* The router library's qvl_init, loaded again on every call. 0, 1 or 3. */
int qvlu_get_qvl_init_func(qvl_props* store, qvl_init_fn* function, qvl_logger* logger);

/* The router object from qvl_init (the logger goes by the init data): the
 * result of qvl_init, or 1 or 3. */
int qvlu_create_qvl_obj(qvl_props* store, qvl_obj** obj, se_init_data* init, int kind,
                        qvl_logger* logger);

/* Creates the queue's transport interface, verifies the queue and always
 * destroys the interface. 0, or the failing step's result. */
int qvlu_validate_queue_props_value(qvl_props* store, const char* queue, qvl_logger* logger);

#ifdef __cplusplus
}
#endif

#endif
