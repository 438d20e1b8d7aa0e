// The shell's side of the graphics core's link to it (graphics/screen/shell_link.h):
// the main window, the pump, the inactive wait, the start-up state and the
// fatal exit.
#include "system/shell/graphics_link.h"

#include "graphics/screen/shell_link.h"
#include "system/services/run_state.h"
#include "system/shell/engine_lifecycle.h"
#include "system/shell/main_window.h"
#include "system/shell/message_pump.h"
#include "system/shell/window_state.h"

namespace {

// Fills the table that SetGraphicsShellLink hands to the graphics core with shell functions:
// window queries, the pump, the inactive wait, the fatal exit and a start-up test.
// StartupBegunOrDone gives 1 while start-up runs or after it finished. InstallGraphicsShellLink
// passes a pointer to this constant table, which lives for the whole run.
int StartupBegunOrDone() { return IsEngineInitialising() || IsEngineInitialised() ? 1 : 0; }
int ProcessMessagesOnce() { return ProcessEngineMessagesNoLock(); }
int QuitRequested() { return WindowSystem.Quit; }

// Entries follow the order of GraphicsShellLink's members; the thirteenth member is given null.
constexpr GraphicsShellLink kShellLink = {GetEngineWindowHandle,
                                          IsWindowMode,
                                          GetWindowScale,
                                          GetWindowClientScreenRect,
                                          GetDesktopScreenInfo,
                                          GetMenuValidFlag,
                                          IsWindowRegionSet,
                                          StartupBegunOrDone,
                                          ApplyWindowStyle,
                                          ProcessMessagesOnce,
                                          WaitWhileWindowInactive,
                                          ExitWithFatalError,
                                          nullptr,
                                          QuitRequested};

}  // namespace

void InstallGraphicsShellLink() { SetGraphicsShellLink(&kShellLink); }
