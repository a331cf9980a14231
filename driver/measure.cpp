// (being written)
#include "dvQV4200_internal.h"
