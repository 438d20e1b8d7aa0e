// The program's entry point. Until the game is written on the engine, it
// opens the engine's window and keeps it serviced until it is closed.
#include <thread>

#include "morvel.h"

int main() {
    ChangeWindowMode(1);
    SetScreenMode(640, 480, 32, 60);
    if (InitializeEngine() == -1) return -1;
    while (ProcessEngineMessages() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(16));
    ShutdownEngine();
    return 0;
}
