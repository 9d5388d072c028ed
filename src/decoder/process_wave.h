// The converter's run: the front end feeding `process_record`.
#pragma once

#include "conversion.h"

void process_wave(conversion& c);
