/*
 * Lists the one class made here, DirectSound, paired with the factory that creates it.
 */
#include "platform/com_classes.h"

#include "platform/dsound.h"

namespace morvel::platform {

std::span<const ComClass> ComClassTable() {
    static const ComClass kClasses[] = {
        {&CLSID_DirectSound, CreateDirectSoundObject},
    };
    return kClasses;
}

}  // namespace morvel::platform
