// compat.cpp: the portability shims declared in compat.h.
#include "compat.h"
