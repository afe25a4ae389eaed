// The shell's compiled-in resources (icons, splash screen). rw_app is a static library, so the
// linker would drop the resource object that nothing refers to; this call registers it.
#pragma once

// Registers the resources once; later calls do nothing.
void EnsureShellResources();
