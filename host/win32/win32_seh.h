// Structured exception handling, thread blocks, thread suspension and
// processor detection. Included by win32.h.
#pragma once
