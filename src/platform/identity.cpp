// Identity of the system the engine believes it runs on.
#include "platform/win32.h"

UINT GetOEMCP() { return 932; }
UINT GetACP() { return 932; }
