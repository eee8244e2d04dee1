// Layouts the cities publish today; read by header.
#include "cities/readers.h"
