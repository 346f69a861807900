#include "scripttest.h"
