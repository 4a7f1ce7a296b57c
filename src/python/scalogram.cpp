// SPDX-License-Identifier: GPL-3.0-or-later
#include "binding.h"

void defineScalogram(py::module_&) {}
