// An engine library that lacks all procedures but one: the wrapper must treat
// it as missing.
#include "tfplatform/speech/smapi.h"

extern "C" int32_t SmOpen(uint32_t /*count*/, const SmAttribute* /*attributes*/)
{
    return SM_RC_OK;
}
