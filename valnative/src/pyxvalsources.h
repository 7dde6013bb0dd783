// The framework types the validator works with: its data-source sets and
// the owning containers of its own duplicates.
#ifndef PYXVALSOURCES_H
#define PYXVALSOURCES_H

#include "pyxdatasource.h"
#include "pyxvalidator.h"
#include "pyxvalmethod.h"
#include "pyxvaltemplates.h"

typedef PYXDataSourceSet PYXValSourceSet;
typedef PYXPtrContainer<PYXDataSourceSet> PYXValSourceContainer;

#endif
