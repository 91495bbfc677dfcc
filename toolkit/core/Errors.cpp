#include "toolkit/core/Errors.h"
