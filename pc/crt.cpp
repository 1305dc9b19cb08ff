// Placeholder until the run time lands.
#include "pc/crt.h"
