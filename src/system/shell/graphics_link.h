// Connects the graphics core to the shell above it; engine start-up calls it
// first.
#pragma once

void InstallGraphicsShellLink();
