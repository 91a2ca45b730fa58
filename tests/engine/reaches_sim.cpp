// Built as the engine is: the first include must resolve and the second must not.
#include "engine/base/read_stamp.h"
#include "sim/rng.h"
