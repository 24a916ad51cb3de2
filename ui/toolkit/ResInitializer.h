// Fills the resource registry at start-up (after the face was chosen) with the
// skin's fonts, every PNG picture of the module and the hand cursor, and
// empties it at exit.
#pragma once

#include <windows.h>

class ResInitializer {
public:
    // Registers everything; `module` holds the PNG resources.
    explicit ResInitializer(HMODULE module);
    ~ResInitializer() { FreeAll(); }
    ResInitializer(const ResInitializer&) = delete;
    ResInitializer& operator=(const ResInitializer&) = delete;

    // Empties the registry; must run before GDI+ shuts down.
    void FreeAll();
};
